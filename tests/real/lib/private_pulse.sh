# Sourced by real-component scripts that need a private PulseAudio server (never the system's).
# start_private_pulse: a 0700 work folder in $work (removed on exit, with the processes in
# $pids), a `fail` that shows the last output and the server's log, and a server with the null
# sinks "Speakers" (spk, the default sink) and "MicBus" (micbus) and the default source
# "Test Microphone" (mic) that records MicBus's monitor; $mic_module is that source's module.
start_private_pulse() {
  work=$(mktemp -d)
  chmod 700 "$work"
  pids=""
  trap private_pulse_cleanup EXIT
  export XDG_RUNTIME_DIR="$work" HOME="$work"
  unset PULSE_SERVER PULSE_SINK PULSE_SOURCE PULSE_COOKIE DBUS_SESSION_BUS_ADDRESS
  printf '%s\n' "load-module module-native-protocol-unix" \
    "load-module module-null-sink sink_name=spk sink_properties=device.description=Speakers" \
    "load-module module-null-sink sink_name=micbus sink_properties=device.description=MicBus" \
    "set-default-sink spk" >"$work/server.pa"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit -F "$work/server.pa" \
    --log-target="file:$work/server.log" >/dev/null 2>&1 &
  pids="$pids $!"
  wait_until "the sound server" pactl info
  mic_module=$(pactl load-module module-remap-source source_name=mic master=micbus.monitor \
    "source_properties='device.description=\"Test Microphone\"'")
  pactl set-default-source mic
}

private_pulse_cleanup() {
  for pid in $pids; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}

fail() {
  echo "FAIL: $*"
  [ -f "$work/out" ] && cat "$work/out"
  [ -f "$work/server.log" ] && tail -20 "$work/server.log"
  exit 1
}
