#!/bin/sh
# The program against a private PulseAudio server that stops answering (SIGSTOP), never the
# system's: the windows' main loop and the voice thread keep answering their commands, and the
# device list fails with a clear text within its bound instead of freezing the windows.
set -eu
build=$(cd "$1" && pwd)
probe=$build/tests/real/kelvo_stalled_pulse_probe
lib=$(cd "$(dirname "$0")" && pwd)/lib
. "$lib/wait_for.sh"
. "$lib/private_pulse.sh"
start_private_pulse
server_pid=${pids##* }  # the server that start_private_pulse started
# Whatever happens, the server is not left stopped for the clean-up.
trap 'kill -CONT "$server_pid" 2>/dev/null || true; private_pulse_cleanup' EXIT

# audio_devices answers later, from a task: the main thread is back at once, a page command
# issued meanwhile answers before it, and it fails with the clear text within its 2 s bound
# (the bound checked here is generous: twice that, and still far below one old 5 s wait).
"$probe" devices "$server_pid" >"$work/out"
cat "$work/out"
read -r _ dispatch_ms <"$work/out"
[ "$dispatch_ms" -lt 100 ] || fail "audio_devices held the main thread for $dispatch_ms ms"
grep -q '^other [0-9]* first 1$' "$work/out" || fail "a page command waited for audio_devices"
grep -q "^devices [0-9]* error Kelvo couldn't list the audio devices: the sound server isn't answering" \
  "$work/out" || fail "audio_devices did not fail with the clear text"
devices_ms=$(awk '/^devices/ { print $2 }' "$work/out")
[ "$devices_ms" -lt 4000 ] || fail "audio_devices answered only after $devices_ms ms"

# Once the server answers again, so does the list.
"$build/tests/real/kelvo_audio_capture_probe" list >"$work/out"
grep -q '"name":"Test Microphone"' "$work/out" || fail "no list after the server came back"

# The voice thread, hands-free on the real microphone, while the server is stopped for 12 s:
# the talk shortcut's start and the cancel each show within a generous 1 s (neither an opening of
# the microphone nor a default-microphone check holds the thread while the server is silent).
"$probe" voice "$server_pid" >"$work/out"
cat "$work/out"
read -r _ _ rounds _ slowest <"$work/out"
[ "$rounds" -ge 5 ] || fail "only $rounds rounds of commands in 12 s"
[ "$slowest" -lt 1000 ] || fail "the voice thread answered a command only after $slowest ms"

echo "stalled sound server: all passed"
