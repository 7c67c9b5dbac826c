#!/bin/sh
# The capture checks of audio_capture.sh against PipeWire's PulseAudio server (pipewire-pulse,
# with wireplumber linking the nodes), as the desktops of Debian 12 run it; a private instance
# on a private session bus, never the system's.
set -eu
build=$(cd "$1" && pwd)
lib=$(cd "$(dirname "$0")" && pwd)/lib
for program in pipewire pipewire-pulse wireplumber; do
  command -v "$program" >/dev/null || { echo "$program is not installed (deps/apt-tests.txt; scripts/setup --tests installs it)"; exit 1; }
done
if [ -z "${KELVO_IN_PRIVATE_BUS:-}" ]; then
  KELVO_IN_PRIVATE_BUS=1 exec dbus-run-session --config-file="$lib/session-bus.conf" -- sh "$0" "$@"
fi
probe=$build/tests/real/kelvo_audio_capture_probe
. "$lib/daemon_logs.sh"
. "$lib/wait_for.sh"
. "$lib/audio_capture_checks.sh"
work=$(mktemp -d)
chmod 700 "$work"
pids=""
on_exit 'for pid in $pids; do kill "$pid" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"'
fail() {
  echo "FAIL: $*"
  [ -f "$work/out" ] && cat "$work/out"
  exit 1
}
export XDG_RUNTIME_DIR="$work" HOME="$work" XDG_CONFIG_HOME="$work/config"
unset PULSE_SERVER PULSE_SINK PULSE_SOURCE PULSE_COOKIE PIPEWIRE_REMOTE
# Only the test's own devices: the session manager leaves the computer's sound cards and
# cameras alone (a desktop's own PipeWire may be using them), and Bluetooth too: its monitor
# needs systemd-logind's run folders, which a container or a chroot does not have, and without
# them it ends the session manager.
mkdir -p "$work/config/wireplumber/main.lua.d" "$work/config/wireplumber/bluetooth.lua.d"
cat >"$work/config/wireplumber/main.lua.d/60-test-devices-only.lua" <<'LUA'
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
LUA
echo "bluez_monitor.enabled = false" >"$work/config/wireplumber/bluetooth.lua.d/60-no-bluetooth.lua"

for daemon in pipewire wireplumber pipewire-pulse; do
  daemon_log "$work/$daemon.log"
done
pipewire >"$work/pipewire.log" 2>&1 &
pids="$pids $!"
wait_until "pipewire" test -S "$work/pipewire-0"
wireplumber >"$work/wireplumber.log" 2>&1 &
pids="$pids $!"
pipewire-pulse >"$work/pipewire-pulse.log" 2>&1 &
pids="$pids $!"
wait_until "pipewire-pulse" pactl info
pactl load-module module-null-sink sink_name=spk sink_properties=device.description=Speakers >/dev/null
pactl load-module module-null-sink sink_name=micbus sink_properties=device.description=MicBus >/dev/null
mic_module=$(pactl load-module module-remap-source source_name=mic master=micbus.monitor \
  "source_properties='device.description=\"Test Microphone\"'")
wait_until "the test devices" sh -c 'pactl list short sources | grep -q "	mic	"'
pactl set-default-sink spk
pactl set-default-source mic
wait_until "the defaults" sh -c 'pactl info | grep -q "^Default Source: mic$"'

run_audio_capture_checks
echo "audio capture on PipeWire: all passed"
