#!/bin/sh
# The keyboard under an X server (Xvfb) with openbox, signed in to the canned agent, with a
# private PulseAudio's microphone. Once the greeting's splash has gone: typing into the composer,
# a voice turn with the talk shortcut (the overlay shows, the sentence said is sent, its reply
# speaks, the overlay goes), typing on: the composer had every key, the message sent is the text typed before and after. The same in another
# program's window, the turn stopped by a click on the overlay: the window keeps the keyboard,
# and where the desktop gives the overlay the keyboard all the same, it has it back when the
# overlay goes.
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

work=$(mktemp -d)
mkdir -m 700 "$work/run"
export HOME="$work" XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" \
  XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_STATE_HOME="$work/state"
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
talk() { xdotool key --clearmodifiers ctrl+shift+space; }
type_text() { xdotool type --clearmodifiers --delay 15 "$1"; }
type_keys() { xdotool key --clearmodifiers "$@"; }
. "$here/lib/keyboard_turn.sh"
served() { grep -qxF "$1" "$work/agent.out"; }
splash_window() { xdotool search --onlyvisible --name '^Hello from Kelvo$' | head -n 1 | grep .; }
splash_gone() { ! xdotool search --onlyvisible --name '^Hello from Kelvo$'; }
main_window() { xdotool search --onlyvisible --name '^Kelvo$' | head -n 1 | grep .; }

start_pulse_server "$work/pulse.log" spk:Speakers micbus:MicBus
add_test_microphone
start_canned_agent "$build" "$work/agent.out"
start_keyring "$work/keyring.out"
printf '{"server_url":"%s","token":"canned-session"}' "$server" |
  secret-tool store --label=Kelvo xdg:schema com.halvern.kelvo.Credential service com.halvern.kelvo \
    user session
start_window_manager

KELVO_DEBUG=1 "$kelvo" >"$work/kelvo.out" 2>&1 &
pids="$pids $!"
wait_until "the splash" splash_window
wait_until "the splash to go" splash_gone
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
echo "x11 keyboard: the composer and another program keep it across the overlay"
