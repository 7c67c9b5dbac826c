#!/bin/sh
# Capture through a private PulseAudio server (never the system's): null sinks, a microphone
# that records what is played into one of them, the monitor of the speakers, an unplugged
# device, and no sound server or a hung one.
set -eu
build=$(cd "$1" && pwd)
probe=$build/tests/real/kelvo_audio_capture_probe
lib=$(cd "$(dirname "$0")" && pwd)/lib
. "$lib/wait_for.sh"
. "$lib/audio_capture_checks.sh"
work=$(mktemp -d)
chmod 700 "$work"
pids=""
cleanup() {
  for pid in $pids; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -f "$work/out" ] && cat "$work/out"
  [ -f "$work/server.log" ] && tail -20 "$work/server.log"
  exit 1
}
export XDG_RUNTIME_DIR="$work" HOME="$work"
unset PULSE_SERVER PULSE_SINK PULSE_SOURCE PULSE_COOKIE DBUS_SESSION_BUS_ADDRESS

cat >"$work/server.pa" <<'PA'
load-module module-native-protocol-unix
load-module module-null-sink sink_name=spk sink_properties=device.description=Speakers
load-module module-null-sink sink_name=micbus sink_properties=device.description=MicBus
set-default-sink spk
PA
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit -F "$work/server.pa" \
  --log-target="file:$work/server.log" >/dev/null 2>&1 &
pids="$pids $!"
wait_until "the sound server" pactl info
mic_module=$(pactl load-module module-remap-source source_name=mic master=micbus.monitor \
  "source_properties='device.description=\"Test Microphone\"'")
pactl set-default-source mic

run_audio_capture_checks
echo "audio capture on PulseAudio: all passed"
