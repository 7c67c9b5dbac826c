#!/bin/sh
# The program against a private PulseAudio server that stops answering (SIGSTOP), in figures
# (tests/real/stalled_sound_server.sh checks the order of the same events):
#   main thread   how long the `audio_devices` command held the main thread
#   page command  when `get_prefs`, issued right after it, answered
#   device list   when `audio_devices` answered with its failure (its own bound is 2 s)
#   voice         ROUNDS (default 20) starts and cancels of hands-free listening while the
#                 server stays stopped: the slowest answer, and the time all rounds took
#                 (200 ms apart)
# Usage: bench/stalled_sound_server.sh [BUILD_DIR]   (needs kelvo_stalled_pulse_probe built)
set -eu
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
lib=$here/../tests/real/lib
probe=$build/tests/real/kelvo_stalled_pulse_probe
rounds=${ROUNDS:-20}
. "$lib/wait_for.sh"
. "$lib/private_pulse.sh"
start_private_pulse
server_pid=${pids##* }
trap 'kill -CONT "$server_pid" 2>/dev/null || true; private_pulse_cleanup' EXIT

"$probe" devices "$server_pid" >"$work/out"
dispatch=$(awk '$1 == "dispatch" { print $2 }' "$work/out")
other=$(awk '$1 == "other" { print $2 }' "$work/out")
listed=$(awk '$1 == "devices" { print $2 }' "$work/out")
"$probe" voice "$server_pid" "$rounds" >"$work/out"
read -r _ _ commands _ answered _ slowest _ took <"$work/out"

echo "stalled sound server                          ms"
printf '  %-42s %6s\n' "main thread held by audio_devices" "$dispatch" \
  "page command issued after it answered" "$other" \
  "audio_devices failed" "$listed" \
  "slowest of $commands voice commands ($answered answered)" "$slowest" \
  "$rounds rounds of voice commands took" "$took"
