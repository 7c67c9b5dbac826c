#!/bin/sh
# Spoken playback and the earcon through a private PulseAudio server (never the system's): what
# is played into a null sink is recorded from its monitor; pause and resume; a device chosen by
# its description; a device that goes away while it plays; no sound server at all.
set -eu
build=$(cd "$1" && pwd)
probe=$build/tests/real/kelvo_player_probe
lib=$(cd "$(dirname "$0")" && pwd)/lib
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
# record SINK FILE: records the sink's monitor in the background; its pid in $rec.
record() {
  parec --device="$1.monitor" --raw --format=s16le --channels=1 --rate=16000 --latency-msec=20 >"$2" &
  rec=$!
  pids="$pids $rec"
  sleep 0.3
}
stop_recording() {
  sleep 0.3
  kill "$rec" 2>/dev/null || true
  wait "$rec" 2>/dev/null || true
}

# The default output plays the speech; the other sink hears nothing.
record spk "$work/spk.raw"
record head "$work/head-idle.raw"
head_rec=$rec
"$probe" play "$work/speech.mp3" >"$work/out"
stop_recording
kill "$head_rec" 2>/dev/null || true
grep -qx played "$work/out" || fail "default playback: $(cat "$work/out")"
[ "$(peak "$work/spk.raw")" -gt 2000 ] || fail "nothing sounded on the default output"
[ "$(peak "$work/head-idle.raw")" -lt 50 ] || fail "the other device sounded too"

# A device chosen by its description; a name that matches nothing plays on the default.
record head "$work/head.raw"
"$probe" play "$work/speech.mp3" Headset >"$work/out"
stop_recording
grep -qx played "$work/out" || fail "headset playback: $(cat "$work/out")"
[ "$(peak "$work/head.raw")" -gt 2000 ] || fail "nothing sounded on the chosen device"
record spk "$work/fallback.raw"
"$probe" play "$work/speech.mp3" "Unplugged Speakers" >"$work/out"
stop_recording
grep -qx played "$work/out" || fail "fall-back playback: $(cat "$work/out")"
[ "$(peak "$work/fallback.raw")" -gt 2000 ] || fail "an unknown device did not fall back to the default"

# Pause and resume: the playback waits out the pause and plays on to its end.
length_ms=$(soxi -D "$work/speech.wav" | awk '{ printf "%d", $1 * 1000 }')
"$probe" pause "$work/speech.mp3" 1500 >"$work/out"
read -r _ paused _ again _ waiting _ resumed _ played _ elapsed <"$work/out"
[ "$paused $again $waiting $resumed $played" = "1 0 1 1 1" ] || fail "pause and resume: $(cat "$work/out")"
[ "$elapsed" -ge $((length_ms + 1400)) ] || fail "the pause did not hold the sound ($elapsed ms, audio $length_ms ms)"

# The device goes away while it plays: the playback ends, and the next one plays on the default.
"$probe" play "$work/speech.mp3" Headset >"$work/out" &
player=$!
sleep 0.5
pactl unload-module "$(pactl list short modules | awk '/sink_name=head/ { print $1 }')"
i=0
while kill -0 "$player" 2>/dev/null; do
  i=$((i + 1)); [ $i -le 50 ] || fail "the playback did not end when its device went away"; sleep 0.1
done
wait "$player" || true
grep -qx played "$work/out" || fail "vanished device: $(cat "$work/out")"
"$probe" play "$work/speech.mp3" Headset >"$work/out"
grep -qx played "$work/out" || fail "after the device went away: $(cat "$work/out")"

# A voice turn against the canned agent: its spoken reply plays on the chosen device.
pactl load-module module-null-sink sink_name=head sink_properties=device.description=Headset >/dev/null
start_canned_agent "$build" "$work/agent.log"
record head "$work/turn.raw"
"$probe" turn "$server" Headset >"$work/out"
stop_recording
grep -qx "done 0" "$work/out" || fail "voice turn: $(cat "$work/out")"
grep -q '^result .*"The canned agent heard you."' "$work/out" || fail "voice turn result: $(cat "$work/out")"
[ "$(peak "$work/turn.raw")" -gt 2000 ] || fail "the spoken reply did not sound on the chosen device"

# The earcon on the chosen output, and how soon after the call its sound reaches the server.
record spk "$work/earcon.raw"
"$probe" earcon >"$work/out"
stop_recording
grep -q '^earcon after ' "$work/out" || fail "earcon: $(cat "$work/out")"
[ "$(peak "$work/earcon.raw")" -gt 3000 ] || fail "the earcon did not sound"
delay_us=$(awk '{ print $3 }' "$work/out")
echo "earcon handed to the server ${delay_us} us after the call (first connection included)"
[ "$delay_us" -lt 200000 ] || fail "the earcon started too late: ${delay_us} us"

# The chosen device goes away between the listing and the opening: its opening fails, and the
# speech plays on the default output instead of nowhere.
head_module=$(pactl list short modules | awk '/sink_name=head/ { print $1 }')
record spk "$work/refused.raw"
KELVO_PROBE_AFTER_LIST="pactl unload-module $head_module" "$probe" play "$work/speech.mp3" Headset >"$work/out"
stop_recording
grep -qx played "$work/out" || fail "a device gone before its opening: $(cat "$work/out")"
[ "$(peak "$work/refused.raw")" -gt 2000 ] || fail "the default output did not take over from a refused device"

echo "playback on PulseAudio: all passed"
