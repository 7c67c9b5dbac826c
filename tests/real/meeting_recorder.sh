#!/bin/sh
# The meeting recorder on a private PulseAudio server (never the system's): a tone played into
# the speakers is in the "system" chunk and speech fed to the microphone is in the "mic" chunk;
# without a monitor to record, the meeting goes on with the microphone alone.
set -eu
build=$(cd "$1" && pwd)
probe=$build/tests/real/kelvo_meeting_recorder_probe
lib=$(cd "$(dirname "$0")" && pwd)/lib
. "$lib/daemon_logs.sh"
. "$lib/wait_for.sh"
. "$lib/private_pulse.sh"
start_private_pulse

sox -n -r 48000 -c 2 -b 16 "$work/tone.wav" synth 3 sine 440 vol 0.5
espeak-ng -w "$work/speech.wav" "Good morning everyone, let us go through the agenda for this week."

# chunk_field SOURCE FIELD: a field of the probe's line for the chunk of SOURCE (3 offset,
# 4 samples, 5 RMS, 6 the pitch of its loud frames, 7 the samples of its loud frames).
chunk_field() { awk -v s="$1" -v f="$2" '$1 == "chunk" && $2 == s { print $f }' "$work/out"; }

# The meeting records until the tone and the speech have been played.
"$probe" record "$work/stop" >"$work/out" 2>&1 &
recording=$!
wait_for "$work/out" "^started system_audio=1"
PULSE_SINK=spk paplay "$work/tone.wav" &
tone=$!
PULSE_SINK=micbus paplay "$work/speech.wav" &
speech=$!
wait "$tone" "$speech" || fail "the tone or the speech did not play"
touch "$work/stop"
wait "$recording" || fail "the recording ended with an error"

[ "$(grep -c '^chunk system ' "$work/out")" = 1 ] || fail "one system chunk expected"
[ "$(grep -c '^chunk mic ' "$work/out")" = 1 ] || fail "one mic chunk expected"
system_rms=$(chunk_field system 5)
system_hz=$(chunk_field system 6)
mic_rms=$(chunk_field mic 5)
mic_hz=$(chunk_field mic 6)
# The tone's three seconds, all but their last moments, are in the system chunk.
[ "$(chunk_field system 7)" -ge 40000 ] || fail "the system chunk holds only $(chunk_field system 7) samples of the tone"
# A 0.5 tone for most of the recording: well above silence, and at 440 Hz.
[ "$system_rms" -ge 3000 ] || fail "the tone is not in the system chunk (RMS $system_rms)"
[ "$system_hz" -ge 420 ] && [ "$system_hz" -le 460 ] || fail "the system chunk is not the tone ($system_hz Hz)"
[ "$mic_rms" -ge 300 ] || fail "the speech is not in the mic chunk (RMS $mic_rms)"
# Speech is not a steady 440 Hz tone: the microphone did not record the speakers.
[ "$mic_hz" -lt 420 ] || [ "$mic_hz" -gt 460 ] || fail "the mic chunk looks like the tone ($mic_hz Hz)"
echo "ok: system chunk RMS $system_rms at $system_hz Hz; mic chunk RMS $mic_rms"

# No output device to record: the microphone alone, and the reason in the log.
pactl unload-module module-remap-source
pactl unload-module module-null-sink
pactl load-module module-null-source source_name=quiet >/dev/null
pactl set-default-source quiet
touch "$work/stop"
"$probe" record "$work/stop" >"$work/out" 2>&1 || fail "the recording without system audio failed"
grep -q "^started system_audio=0" "$work/out" || fail "system audio reported without an output"
grep -q "^log: meeting: system audio not recorded (" "$work/out" || fail "no record of the missing system audio"
grep -q "^chunk system " "$work/out" && fail "a system chunk without system audio"
echo "ok: without an output the meeting records the microphone alone"
echo "meeting recorder on PulseAudio: all passed"
