# Sourced by the real-component scripts that type around a voice turn: a window has the
# keyboard, the talk shortcut shows the overlay, and the typing goes on in that window after the
# overlay goes. Needs $work (with the canned agent's requests in $work/agent.out), lib/wait_for.sh,
# lib/private_pulse.sh with add_test_microphone done, and the script's own `talk` (the talk
# shortcut pressed as its desktop sends it), `type_text TEXT` and `type_keys KEY...` (typed as its
# keyboard does), and $here, this folder's parent.

espeak-ng -w "$work/ask.wav" "What is on my list today?"

# The main window's page is looked at through the web engine's remote inspector on a loopback
# port (set before the program starts).
PATH="$("$here/../../scripts/pages-toolchain"):$PATH"
port=$(node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); })')
export WEBKIT_INSPECTOR_HTTP_SERVER="127.0.0.1:$port"
page_is() {
  [ "$(node "$here/lib/page_eval.mjs" "$WEBKIT_INSPECTOR_HTTP_SERVER" kelvo://app/index.html "$1" \
    2>>"$work/eval.log")" = "$2" ]
}
# close_tour: the guide's tour of a first start shows, Escape closes it, and the composer has
# the keyboard.
close_tour() {
  wait_until "the guide's tour" page_is 'document.querySelector("dialog[open]") !== null' true
  type_keys Escape
  wait_until "the composer focused" page_is 'document.activeElement?.id' '"msg"'
}

count() { grep -c "$2" "$1" 2>/dev/null || true; }
voice_turns() { count "$work/agent.out" "^POST /voice/turn$"; }
more_than() { [ "$("$1")" -gt "$2" ]; }
focus_on() { [ "$(xdotool getwindowfocus)" = "$(printf %d "$1")" ]; }

# talk_until_shown: the talk shortcut until the overlay shows and the microphone is open.
mic_open() { pactl list short source-outputs | grep -q .; }
talk_until_shown() {
  talk
  wait_until "the overlay" overlay_window
  wait_until "the microphone to open" mic_open
}

# voice_turn WINDOW: with WINDOW focused, the talk shortcut; the overlay shows and WINDOW keeps
# the keyboard; the sentence said is sent as a voice turn, its reply spoken, and the overlay goes.
voice_turn() {
  turned=$(voice_turns)
  talk_until_shown
  focus_on "$1" || fail "the overlay took the keyboard from window $1 (now $(xdotool getwindowfocus))"
  paplay -d micbus "$work/ask.wav"
  wait_until "the voice turn" more_than voice_turns "$turned"
  wait_until "the overlay to go after the reply" overlay_gone
}

# Another program's window that a user types in: xev, its key presses in $work/editor.out.
start_editor() {
  xev -name kelvo-editor -geometry 500x300+40+40 -event keyboard >"$work/editor.out" 2>&1 &
  pids="$pids $!"
  wait_until "the editor's window" xdotool search --onlyvisible --name '^kelvo-editor$'
  editor=$(xdotool search --onlyvisible --name '^kelvo-editor$' | head -n 1)
}
# The keys the editor has had pressed, by their names, in one line; modifiers left out (the talk
# shortcut's reach the window that has the keyboard, its Space only the program that grabs it).
editor_keys() {
  awk '/^KeyPress/ { press = 1; next }
    press && /keysym/ { sub(/.*keysym 0x[0-9a-f]+, /, ""); sub(/\).*/, ""); press = 0
      if ($0 !~ /^(Control|Shift|Alt|Super|Meta)_[LR]$/) printf "%s ", $0 }' "$work/editor.out"
}
editor_has() { [ "$(editor_keys)" = "$1" ]; }
