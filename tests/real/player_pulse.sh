#!/bin/sh
# Spoken playback and the earcon through a private PulseAudio server (never the system's): what
# is played into a null sink is recorded from its monitor; pause and resume; a device chosen by
# its description; a device that goes away while it plays; no sound server at all.
set -eu
build=$(cd "$1" && pwd)
probe=$build/tests/real/kelvo_player_probe
lib=$(cd "$(dirname "$0")" && pwd)/lib
. "$lib/daemon_logs.sh"
. "$lib/wait_for.sh"
. "$lib/private_pulse.sh"
private_pulse_home

# No sound server: a clear error, before any sound.
espeak-ng -w "$work/speech.wav" "Kelvo is speaking into the null sink." 2>/dev/null
lame --quiet -m m "$work/speech.wav" "$work/speech.mp3"
"$probe" play "$work/speech.mp3" >"$work/out"
grep -q '^error: No audio output: ' "$work/out" || fail "no server: $(cat "$work/out")"

start_pulse_server "$work/server.log" spk:Speakers head:Headset

# peak FILE: the largest absolute sample of raw s16le mono audio.
peak() {
  od -An -v -td2 -w2 "$1" | awk '{ v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m + 0 }'
}
streams() { pactl list short "$1" | grep -c . || true; }
# record SINK FILE: records the sink's monitor in the background, its pid in $rec; returns once
# the recording stream is connected.
record() {
  recording=$(streams source-outputs)
  parec --device="$1.monitor" --raw --format=s16le --channels=1 --rate=16000 --latency-msec=20 >"$2" &
  rec=$!
  pids="$pids $rec"
  wait_until "the recording of $1" sh -c "[ \$(pactl list short source-outputs | grep -c .) -gt $recording ]"
}
# sounds FILE LEVEL: the recording FILE has a sample louder than LEVEL.
sounds() { [ "$(peak "$1")" -gt "$2" ]; }
# heard FILE LEVEL WHAT: waits until the recording FILE has a sample louder than LEVEL (what
# was played reaches the file a little after the playback ends), else fails with WHAT.
heard() { wait_until "$3" sounds "$1" "$2"; }
stop_recording() {
  kill "$rec" 2>/dev/null || true
  wait "$rec" 2>/dev/null || true
}

# The default output plays the speech; the other sink hears nothing.
record spk "$work/spk.raw"
spk_rec=$rec
record head "$work/head-idle.raw"
"$probe" play "$work/speech.mp3" >"$work/out"
grep -qx played "$work/out" || fail "default playback: $(cat "$work/out")"
heard "$work/spk.raw" 2000 "the speech on the default output"
stop_recording
kill "$spk_rec" 2>/dev/null || true
[ "$(peak "$work/head-idle.raw")" -lt 50 ] || fail "the other device sounded too"

# A device chosen by its description; a name that matches nothing plays on the default.
record head "$work/head.raw"
"$probe" play "$work/speech.mp3" Headset >"$work/out"
grep -qx played "$work/out" || fail "headset playback: $(cat "$work/out")"
heard "$work/head.raw" 2000 "the speech on the chosen device"
stop_recording
record spk "$work/fallback.raw"
"$probe" play "$work/speech.mp3" "Unplugged Speakers" >"$work/out"
grep -qx played "$work/out" || fail "fall-back playback: $(cat "$work/out")"
heard "$work/fallback.raw" 2000 "the speech on the default output (an unknown device falls back to it)"
stop_recording

# Pause and resume: the playback waits out the pause and plays on to its end.
length_ms=$(soxi -D "$work/speech.wav" | awk '{ printf "%d", $1 * 1000 }')
"$probe" pause "$work/speech.mp3" 1500 >"$work/out"
read -r _ paused _ again _ waiting _ resumed _ played _ elapsed <"$work/out"
[ "$paused $again $waiting $resumed $played" = "1 0 1 1 1" ] || fail "pause and resume: $(cat "$work/out")"
[ "$elapsed" -ge $((length_ms + 1400)) ] || fail "the pause did not hold the sound ($elapsed ms, audio $length_ms ms)"

# Pause, resume and stop from the main thread never wait for the sound server's loop: they
# return while another thread holds it, and the stop ends the playback.
"$probe" held "$work/speech.mp3" >"$work/out"
grep -qx "held paused 1 resumed 1 returned-first 1 played 1" "$work/out" || fail "controls waited for the loop: $(cat "$work/out")"

# The device goes away while it plays: the playback ends, and the next one plays on the default.
playing=$(streams sink-inputs)
"$probe" play "$work/speech.mp3" Headset >"$work/out" &
player=$!
wait_until "the playback to start" sh -c "[ \$(pactl list short sink-inputs | grep -c .) -gt $playing ]"
pactl unload-module "$(pactl list short modules | awk '/sink_name=head/ { print $1 }')"
ended() { ! kill -0 "$player" 2>/dev/null; }
wait_until "the playback to end when its device went away" ended
wait "$player" || true
grep -qx played "$work/out" || fail "vanished device: $(cat "$work/out")"
"$probe" play "$work/speech.mp3" Headset >"$work/out"
grep -qx played "$work/out" || fail "after the device went away: $(cat "$work/out")"

# A voice turn against the canned agent: its spoken reply plays on the chosen device.
pactl load-module module-null-sink sink_name=head sink_properties=device.description=Headset >/dev/null
start_canned_agent "$build" "$work/agent.log"
record head "$work/turn.raw"
"$probe" turn "$server" Headset >"$work/out"
grep -qx "done 0" "$work/out" || fail "voice turn: $(cat "$work/out")"
grep -q '^result .*"The canned agent heard you."' "$work/out" || fail "voice turn result: $(cat "$work/out")"
heard "$work/turn.raw" 2000 "the spoken reply on the chosen device"
stop_recording

# The earcon on the chosen output. How soon after the call its sound reaches the server is
# printed for the reader; a busy machine decides it, so it is not held to a bound here.
record spk "$work/earcon.raw"
"$probe" earcon >"$work/out"
grep -q '^earcon after ' "$work/out" || fail "earcon: $(cat "$work/out")"
heard "$work/earcon.raw" 3000 "the earcon"
stop_recording
delay_us=$(awk '{ print $3 }' "$work/out")
echo "earcon handed to the server ${delay_us} us after the call (first connection included)"

# The chosen device goes away between the listing and the opening: its opening fails, and the
# speech plays on the default output instead of nowhere.
head_module=$(pactl list short modules | awk '/sink_name=head/ { print $1 }')
record spk "$work/refused.raw"
KELVO_PROBE_AFTER_LIST="pactl unload-module $head_module" "$probe" play "$work/speech.mp3" Headset >"$work/out"
stop_recording
grep -qx played "$work/out" || fail "a device gone before its opening: $(cat "$work/out")"
[ "$(peak "$work/refused.raw")" -gt 2000 ] || fail "the default output did not take over from a refused device"

echo "playback on PulseAudio: all passed"
