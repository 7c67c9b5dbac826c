# Sourced by real-component scripts that need a private PulseAudio server (never the system's),
# after lib/daemon_logs.sh (so that a failing script shows the server's log).

# start_pulse_server LOG NAME:DESCRIPTION...: a server on $XDG_RUNTIME_DIR (its configuration in
# $work) with one null sink for each NAME:DESCRIPTION, the first the default sink, logging to
# LOG; its pid added to $pids. Returns once it answers.
start_pulse_server() {
  log=$1; shift
  echo "load-module module-native-protocol-unix" >"$work/server.pa"
  for sink in "$@"; do
    echo "load-module module-null-sink sink_name=${sink%%:*} sink_properties=device.description=${sink#*:}"
  done >>"$work/server.pa"
  echo "set-default-sink ${1%%:*}" >>"$work/server.pa"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit -F "$work/server.pa" \
    --log-target="file:$log" >/dev/null 2>&1 &
  pids="${pids:-} $!"
  daemon_log "$log"
  wait_until "the sound server" pactl info
}

# add_test_microphone: the default source "Test Microphone" (mic), recording the monitor of
# the sink micbus; $mic_module is that source's module.
add_test_microphone() {
  mic_module=$(pactl load-module module-remap-source source_name=mic master=micbus.monitor \
    "source_properties='device.description=\"Test Microphone\"'")
  pactl set-default-source mic
}

# silence_test_microphone: from now on the test microphone gives the program no sound at all, so
# that a listening open on it goes on, however long a look at what it shows takes (listening that
# hears sound without speech ends after 5 s, a follow-up after 12 s).
silence_test_microphone() {
  pactl suspend-source mic 1
}

# hold_speakers: from now on what the program plays into the sink spk does not play on, so that
# a reply it speaks goes on until something stops it, however long a look at what it shows
# takes; release_speakers lets the sink play again (what was held plays then).
hold_speakers() { pactl suspend-sink spk 1; }
release_speakers() { pactl suspend-sink spk 0; }

# private_pulse_home: a 0700 work folder in $work as the home and runtime folder, removed on
# exit with the processes in $pids (the daemons' logs shown first if the script failed), and no
# sound server or session bus from outside.
private_pulse_home() {
  work=$(mktemp -d)
  chmod 700 "$work"
  pids=""
  # A script that has not sourced lib/daemon_logs.sh only cleans up.
  if command -v on_exit >/dev/null 2>&1; then on_exit private_pulse_cleanup; else trap private_pulse_cleanup EXIT; fi
  export XDG_RUNTIME_DIR="$work" HOME="$work"
  unset PULSE_SERVER PULSE_SINK PULSE_SOURCE PULSE_COOKIE DBUS_SESSION_BUS_ADDRESS
}

# start_private_pulse: the private home and a server with the null sinks "Speakers" (spk, the
# default sink) and "MicBus" (micbus) and the test microphone.
start_private_pulse() {
  private_pulse_home
  start_pulse_server "$work/server.log" spk:Speakers micbus:MicBus
  add_test_microphone
}

private_pulse_cleanup() {
  for pid in $pids; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}

# fail MESSAGE: the message and the last output of the script's probe ($work/out).
fail() {
  echo "FAIL: $*"
  [ -f "$work/out" ] && cat "$work/out"
  exit 1
}
