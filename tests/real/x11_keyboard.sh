#!/bin/sh
# The keyboard under an X server (Xvfb) with openbox, signed in to the canned agent, with a
# private PulseAudio's microphone. The greeting's splash has the keyboard as it shows, and Escape
# ends the greeting. Typing into the composer, a voice turn with the talk shortcut (the overlay
# shows, the sentence said is sent, its reply speaks, the overlay goes), typing on: the composer
# had every key, the message sent is the text typed before and after. The same in another
# program's window, the turn stopped by a click on the overlay: the window keeps the keyboard,
# and where the desktop gives the overlay the keyboard all the same, it has it back when the
# overlay goes. Started again and opened at once by a second launch, the main window keeps the
# keyboard when the splash shows after it.
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${KELVO_IN_XVFB:-}" ]; then
  exec env KELVO_IN_XVFB=1 sh "$here/lib/in_xvfb.sh" 1280x1024x24 dbus-run-session \
    --config-file="$here/lib/session-bus.conf" -- sh "$0" "$build"
fi
kelvo=$build/src/kelvo
. "$here/lib/daemon_logs.sh"
. "$here/lib/private_pulse.sh"

. "$here/lib/private_home.sh"
unset PULSE_SERVER PULSE_SINK PULSE_SOURCE PULSE_COOKIE
pids=""
on_exit 'for p in $pids; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true'
fail() {
  echo "FAIL: $*" >&2
  echo "--- program:" >&2; cat "$work/kelvo.out" >&2 || true
  echo "--- log:" >&2; cat "$XDG_STATE_HOME"/com.halvern.kelvo/logs/* >&2 2>/dev/null || true
  echo "--- agent:" >&2; cat "$work/agent.out" >&2 || true
  exit 1
}
. "$here/lib/wait_for.sh"
export KELVO_DEBUG=1  # its log says when the greeting ends
talk() { xdotool key --clearmodifiers ctrl+shift+space; }
type_text() { xdotool type --clearmodifiers --delay 15 "$1"; }
type_keys() { xdotool key --clearmodifiers "$@"; }
. "$here/lib/keyboard_turn.sh"
served() { grep -qxF "$1" "$work/agent.out"; }
splash_window() { xdotool search --onlyvisible --name '^Hello from Kelvo$' | head -n 1 | grep .; }
main_window() { xdotool search --onlyvisible --name '^Kelvo$' | head -n 1 | grep .; }

start_pulse_server "$work/pulse.log" spk:Speakers micbus:MicBus
add_test_microphone
start_canned_agent "$build" "$work/agent.out"
start_keyring "$work/keyring.out"
signed_in_earlier
start_window_manager

"$kelvo" >"$work/kelvo.out" 2>&1 &
program=$!
pids="$pids $program"
wait_until "the splash" splash_window
splash=$(splash_window)
wait_until "the keyboard on the splash" focus_on "$splash"
type_keys Escape
wait_until "the greeting to end" greeting_over
wait_until "the main window" main_window
main=$(main_window)
wait_until "the keyboard on the main window" focus_on "$main"
close_tour

# The composer, across a voice turn.
type_text "abc"
voice_turn "$main"
type_text "XYZ"
type_keys Return
wait_until "the message typed before and after the voice turn" served 'POST /chat/stream message="abcXYZ"'

# Another program's window, across a listening stopped by a click on the overlay.
start_editor
wait_until "the keyboard on the editor" focus_on "$editor"
type_text "q"
wait_until "the editor's first key" editor_has "q "
talk_until_shown
focus_on "$editor" || fail "the overlay took the keyboard from the editor"
xdotool mousemove --window "$(overlay_window)" 75 75 click 1
wait_until "the overlay to go after the click" overlay_gone
type_text "w"
wait_until "the editor's key after the overlay went" editor_has "q w "
focus_on "$editor" || fail "the editor lost the keyboard to $(xdotool getwindowfocus)"

# A desktop that gives the overlay the keyboard all the same: it goes back to the editor.
talk_until_shown
overlay=$(overlay_window)
xdotool windowfocus --sync "$overlay"
xdotool mousemove --window "$overlay" 75 75 click 1
wait_until "the overlay to go after the second click" overlay_gone
wait_until "the keyboard back on the editor" focus_on "$editor"
grep -q "window overlay went with the keyboard: it goes back to another program's$" \
  "$XDG_STATE_HOME"/com.halvern.kelvo/logs/kelvo.log || fail "the program gave the keyboard back to no window"
type_text "e"
wait_until "the editor's key after the overlay that had the keyboard went" editor_has "q w e "

# Started again, the user opens the main window at once, and types there while the splash's page
# gets ready: the splash shows over it without the keyboard.
kill "$program"
wait "$program" 2>/dev/null || true
rm -f "$XDG_RUNTIME_DIR/com.halvern.kelvo.sock"
greetings_before=$(greetings_ended)
"$kelvo" >>"$work/kelvo.out" 2>&1 &
program=$!
pids="$pids $program"
opened_by_a_second_launch
main=$(main_window)
splash_or_end() { splash_window || greeting_over; }
if splash_window >/dev/null; then
  echo "note: the splash showed before the second launch's main window; its keyboard not checked"
else
  wait_until "the keyboard on the main window again" focus_on "$main"
  wait_until "the splash over the main window" splash_or_end
  if greeting_over; then
    echo "note: the greeting ended before its splash showed; its keyboard not checked"
  else
    window_manager_caught_up
    focus_on "$main" || fail "the late splash took the keyboard from the main window"
  fi
fi
wait_until "the composer focused again" page_is 'document.activeElement?.id' '"msg"'
type_text "late"
wait_until "the keys typed in the main window" page_is 'document.getElementById("msg").value' '"late"'
echo "x11 keyboard: the splash has the keyboard for its Escape, but not from a main window already shown; the composer and another program keep it across the overlay"
