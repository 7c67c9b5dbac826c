#!/bin/sh
# A click on the overlay, then the talk shortcut: the program under Xvfb with openbox, a private
# PulseAudio whose default microphone records what is played into a null sink, and the canned
# agent, whose voice replies are long. Signed in earlier, in push-to-talk mode, the user presses
# the talk shortcut and says a short sentence (espeak-ng's voice played into that sink): a voice
# turn; while its reply speaks, the user clicks the overlay, which stops the reply (the turn is
# cancelled on the server) and goes; after a pause the user presses the shortcut again. The
# speakers are held from the press to the click, so that the reply still speaks when the click
# comes however late the overlay's page shows it (on a busy machine it lags by seconds). Twenty
# times over, with pauses from none to two and a half seconds and clicks held for no time to a
# fifth of a second, as a hand holds them: every press listens and sends its turn.
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ -z "${KELVO_IN_XVFB:-}" ]; then
  exec env KELVO_IN_XVFB=1 sh "$here/lib/in_xvfb.sh" 1280x1024x24 dbus-run-session \
    --config-file="$here/lib/session-bus.conf" -- sh "$0" "$build"
fi
kelvo=${KELVO_PROGRAM:-$build/src/kelvo}
. "$here/lib/daemon_logs.sh"
. "$here/lib/private_pulse.sh"

. "$here/lib/private_home.sh"
unset PULSE_SERVER PULSE_SINK PULSE_SOURCE PULSE_COOKIE
pids=""
on_exit 'for p in $pids; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true'
program_log=$XDG_STATE_HOME/com.halvern.kelvo/logs/kelvo.log
fail() {
  echo "FAIL: $*" >&2
  echo "--- program:" >&2; cat "$work/kelvo.out" >&2 || true
  echo "--- log:" >&2; cat "$program_log" >&2 || true
  echo "--- agent:" >&2; cat "$work/agent.out" >&2 || true
  exit 1
}
. "$here/lib/wait_for.sh"
PATH="$("$root/scripts/pages-toolchain"):$PATH"
port=$(node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); })')
export WEBKIT_INSPECTOR_HTTP_SERVER="127.0.0.1:$port"

# The sentence the user says, and the reply, long enough to be clicked while it speaks.
espeak-ng -w "$work/ask.wav" "What is on my list today?"
reply="Here is what the canned agent has on your list today: the garage at nine, milk and bread \
on the way home, a call to the bank before noon, and the book club at seven in the evening."

start_pulse_server "$work/pulse.log" spk:Speakers micbus:MicBus
add_test_microphone
start_canned_agent "$build" "$work/agent.out" "" "$reply"
start_keyring "$work/keyring.out"
start_window_manager
signed_in_earlier

# The log says when the microphone opens.
KELVO_DEBUG=1 "$kelvo" >"$work/kelvo.out" 2>&1 &
pids="$pids $!"
wait_until "the main view" grep -q "GET /desktop/config" "$work/agent.out"

count() { grep -c "$2" "$1" 2>/dev/null || true; }
mic_opens() { count "$program_log" "voice: microphone open"; }
turns() { count "$work/agent.out" "^POST /voice/turn$"; }
cancels() { count "$work/agent.out" "^POST /chat/requests/.*/cancel$"; }
at_least() { [ "$("$1")" -ge "$2" ]; }
# What the overlay's button shows (its listen state).
overlay_state() {
  node "$root/tests/real/lib/page_eval.mjs" "$WEBKIT_INSPECTOR_HTTP_SERVER" \
    kelvo://app/index.html#overlay 'document.getElementById("ov")?.dataset.state ?? ""' \
    2>>"$work/eval.log"
}
speaking() { [ "$(overlay_state)" = '"speaking"' ]; }
not_speaking() { state=$(overlay_state) && [ "$state" != '"speaking"' ]; }
press() { xdotool key --clearmodifiers ctrl+shift+space; }

more_than() { [ "$("$1")" -gt "$2" ]; }

# turn HOLD, after a press: the microphone opens, the sentence is said and its turn is sent; its
# reply is stopped by a click on the overlay held HOLD seconds, and the overlay goes; its page
# has shown the end of the turn once it no longer shows "speaking" (nothing speaks again before
# the next press). Returns 1 when the press started no turn.
turn() {
  waited more_than mic_opens "$opens" || return 1
  hold_speakers
  paplay -d micbus "$work/ask.wav"
  waited more_than turns "$turned" || return 1
  wait_until "the reply to speak" speaking
  overlay=$(overlay_window) || fail "no overlay while the reply speaks"
  if [ "$1" = 0 ]; then
    xdotool mousemove --window "$overlay" 75 75 click 1
  else
    xdotool mousemove --window "$overlay" 75 75 mousedown 1 sleep "$1" mouseup 1
  fi
  wait_until "the click to cancel the turn" more_than cancels "$cancelled"
  wait_until "the overlay to go" overlay_gone
  wait_until "the overlay's page to show the turn's end" not_speaking
  release_speakers
}
counts() { opens=$(mic_opens) turned=$(turns) cancelled=$(cancels); }

# The first press also tells that the program has its shortcut: it is pressed until the
# microphone opens (a press while listening changes nothing).
counts
first_press() { press && more_than mic_opens "$opens"; }
wait_until "the talk shortcut" first_press
turn 0 || fail "the first press sent no turn"

# Each try: a pause after the click that ended the last reply, a press, a turn ended by a click.
lost="" tries=0
for try in "0 0" "0.05 0.1" "0.1 0" "0.2 0.15" "0.3 0" "0.5 0.05" "0.75 0" "1 0.2" "1.25 0" \
  "1.5 0.1" "1.75 0" "2 0.15" "0 0.2" "0.15 0" "0.4 0.1" "0.6 0" "0.9 0.05" "1.1 0" "1.6 0.2" \
  "2.5 0"; do
  set -- $try
  tries=$((tries + 1))
  sleep "$1"
  counts
  press
  if ! turn "$2"; then
    lost="$lost $tries"
    echo "press $tries, $1 s after the click, sent no turn" >&2
  fi
done
[ -z "$lost" ] || fail "$(echo $lost | wc -w) of $tries presses after a click on the overlay sent no turn (presses$lost)"
echo "click then talk: $tries presses after a click on the overlay, each listened and sent its turn"
