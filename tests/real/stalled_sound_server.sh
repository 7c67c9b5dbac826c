#!/bin/sh
# The program against a private PulseAudio server (never the system's) that stops answering
# (SIGSTOP), then goes away and comes back: while it is stopped, the windows' main loop and the
# voice thread answer their commands and the device list fails with a clear text; once it is
# back, the same program hears a push-to-talk turn and speaks its reply again.
# How long each of these takes is printed by bench/stalled_sound_server.sh.
set -eu
build=$(cd "$1" && pwd)
probe=$build/tests/real/kelvo_stalled_pulse_probe
speech=$build/tests/fixtures/speech.wav
[ -f "$speech" ] || { echo "FAIL: no spoken fixture at $speech (build kelvo_voice_tests)"; exit 1; }
lib=$(cd "$(dirname "$0")" && pwd)/lib
. "$lib/daemon_logs.sh"
. "$lib/wait_for.sh"
. "$lib/private_pulse.sh"
start_private_pulse
server_pid=${pids##* }  # the server that start_private_pulse started
# Whatever happens, the server is not left stopped for the clean-up.
on_exit 'kill -CONT "$server_pid" 2>/dev/null || true; private_pulse_cleanup'

# audio_devices answers later, from a task: a page command issued after it, while the server
# is stopped, answers first, and the list fails with the clear text.
"$probe" devices "$server_pid" >"$work/out"
grep -q '^other [0-9]* first 1$' "$work/out" || fail "a page command waited for audio_devices"
grep -q "^devices [0-9]* error Kelvo couldn't list the audio devices: the sound server isn't answering" \
  "$work/out" || fail "audio_devices did not fail with the clear text"

# The audio seam tells a server that does not answer from every other failure: each question
# asked while it is stopped fails as timed out (which the device list above turns into its text).
"$probe" seam "$server_pid" >"$work/out"
grep -q '^before ok$' "$work/out" || fail "the seam could not list the devices before the stop"
for step in snapshot config build output; do
  grep -q "^$step timed-out " "$work/out" || fail "$step did not fail as timed out"
done

# The voice thread, hands-free on the real microphone: every start and cancel of listening is
# answered while the server stays stopped (an opening of the microphone or a default-microphone
# check once held the thread until the server's time-out).
"$probe" voice "$server_pid" 5 >"$work/out"
grep -q '^voice commands 10 answered 10 ' "$work/out" || fail "a voice command was not answered while the server was stopped"

# The server goes away and comes back with the same devices, under one running program.
# No sound reaches the microphone's sink before the speech of a turn: a listening that hears
# 5 s of sound without speech ends, however long the speech takes to start here.
start_canned_agent "$build" "$work/agent.out"
pactl suspend-sink micbus 1
"$probe" restart "$server" "$work" >"$work/restart.out" 2>&1 &
pids="$pids $!"
daemon_log "$work/restart.out"
turns() { grep -cx "POST /voice/turn" "$work/agent.out" || true; }
peak() {
  od -An -v -td2 -w2 "$1" | awk '{ v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m + 0 }'
}
# push_to_talk_turn N: once the program listens with its microphone open, the user speaks; the
# turn reaches the agent, and the spoken reply sounds on the speakers.
# The speech waits in the suspended sink until it plays there, then reaches the program at once.
push_to_talk_turn() {
  wait_for "$work/restart.out" "^listening $1$"
  wait_until "the microphone to open (turn $1)" sh -c "pactl list short source-outputs | grep -q ."
  paplay -d micbus "$speech" &
  play=$!
  micbus=$(pactl list short sinks | awk '$2 == "micbus" { print $1 }')
  wait_until "the speech to wait in the microphone's sink (turn $1)" \
    sh -c "pactl list short sink-inputs | awk '\$2 == $micbus' | grep -q ."
  pactl suspend-sink micbus 0
  wait "$play" || fail "the speech did not play (turn $1)"
  wait_until "voice turn $1 at the agent" sh -c "[ \$(grep -cx 'POST /voice/turn' '$work/agent.out') -ge $1 ]"
  # What the speakers play from here on is the reply (the earcon sounded before the speech).
  parec --device=spk.monitor --raw --format=s16le --channels=1 --rate=16000 >"$work/reply$1.raw" &
  rec=$!
  wait_for "$work/restart.out" "^turn $1 done$"
  kill "$rec"; wait "$rec" 2>/dev/null || true
  [ "$(peak "$work/reply$1.raw")" -gt 2000 ] || fail "no spoken reply in turn $1"
}
push_to_talk_turn 1
wait_for "$work/restart.out" "^restart$"
kill "$server_pid"
wait "$server_pid" 2>/dev/null || true
start_pulse_server "$work/server-again.log" spk:Speakers micbus:MicBus
server_pid=${pids##* }
add_test_microphone
pactl suspend-sink micbus 1
touch "$work/restarted"
push_to_talk_turn 2
[ "$(turns)" = 2 ] || fail "$(turns) voice turns at the agent, 2 expected"
wait_for "$work/restart.out" "^devices "
grep -q '^devices .*"name":"Test Microphone"' "$work/restart.out" || fail "the program's device list after the restart"
echo "ok: after the sound server came back, the same program heard a turn and spoke its reply"

echo "stalled sound server: all passed"
