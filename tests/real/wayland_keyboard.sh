#!/bin/sh
# The keyboard on a Wayland session: weston with XWayland, as a window of an X server (Xvfb) that
# gives it a keyboard and a pointer, keys typed there reaching the compositor as a user's do. The
# greeting's splash, shown where the program centres it, gets the keyboard as it shows, and
# Escape ends the greeting: the splash goes and the main window shows. Signed in to the canned
# agent, with a private PulseAudio's microphone and the portal for global shortcuts: typing into
# the composer, a voice turn with the talk shortcut (the overlay shows and takes no keyboard, the
# sentence said is sent, its reply speaks, the overlay goes), typing on: the message sent is the
# text typed before and after. The same in another program's window, the listening stopped by a
# click on the overlay.
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${KELVO_IN_XVFB:-}" ]; then
  exec env KELVO_IN_XVFB=1 sh "$here/lib/in_xvfb.sh" 1400x1100x24 dbus-run-session \
    --config-file="$here/lib/session-bus.conf" -- sh "$0" "$build"
fi
kelvo=$build/src/kelvo
. "$here/lib/private_pulse.sh"

. "$here/lib/private_home.sh"
unset WAYLAND_DISPLAY
export DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"
pids=""
. "$here/lib/daemon_logs.sh"
on_exit 'for p in $pids; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true'
fail() {
  echo "FAIL: $*" >&2
  echo "--- program:" >&2; cat "$work/kelvo.out" >&2 || true
  echo "--- log:" >&2; cat "$XDG_STATE_HOME"/com.halvern.kelvo/logs/* >&2 2>/dev/null || true
  echo "--- the compositor's scene:" >&2; timeout 10 weston-debug scene-graph >&2 2>/dev/null || true
  exit 1
}
. "$here/lib/wait_for.sh"
export KELVO_DEBUG=1  # its log says when the greeting ends
. "$here/lib/weston.sh"
. "$here/lib/portal.sh"
. "$here/lib/keyboard_turn.sh"

# The compositor in a window of the outer X server, with its cookie for that server where its
# /tmp of its own still has it.
outer=$DISPLAY
cp "$XAUTHORITY" "$work/outer.auth"
XAUTHORITY=$work/outer.auth
export XAUTHORITY
start_compositor x11-backend.so
# The outer X server's pointer over the compositor's window, so that its keys go there.
compositor=$(DISPLAY=$outer xdotool search --name . | head -n 1)
DISPLAY=$outer xdotool mousemove --window "$compositor" 640 512
type_keys() { DISPLAY=$outer xdotool key "$@"; }
type_text() { DISPLAY=$outer xdotool type --delay 15 "$1"; }
talk() {
  portal_signal Activate talk
  portal_signal Deactivate talk
}

splash_window() {
  w=$(xdotool search --onlyvisible --name '^Hello from Kelvo$' | head -n 1)
  [ -n "$w" ] && echo "$w"
}
main_window() { xdotool search --onlyvisible --name '^Kelvo$'; }

start_pulse_server "$work/pulse.log" spk:Speakers micbus:MicBus
add_test_microphone
start_canned_agent "$build" "$work/agent.out"
start_keyring "$work/keyring.out"
signed_in_earlier
start_shortcuts_portal "$build"

"$kelvo" >"$work/kelvo.out" 2>&1 &
pids="$pids $!"
wait_until "the splash" splash_window
splash=$(splash_window)
xwininfo -id "$splash" | grep -q 'Absolute upper-left X: *460$' || fail "the splash is not centred"
wait_until "the keyboard on the splash" focus_on "$splash"
type_keys Escape
wait_until "the main window" main_window
main=$(main_window)
wait_until "the greeting to end" greeting_over
# The desktop reports the talk shortcut.
wait_until "the shortcuts bound through the portal" \
  grep -q " talk=CTRL+SHIFT+space meeting=CTRL+SHIFT+m$" "$work/standin.out"
wait_until "the main view" grep -q "GET /desktop/config" "$work/agent.out"

# The composer, across a voice turn.
close_tour
type_text "abc"
voice_turn "$main"
type_text "XYZ"
type_keys Return
wait_until "the message typed before and after the voice turn" \
  grep -qxF 'POST /chat/stream message="abcXYZ"' "$work/agent.out"

# Another program's window, across a listening stopped by a click on the overlay (the outer X
# server's pointer moved over it in the compositor's window, whose screen has XWayland's places).
start_editor
wait_until "the keyboard on the editor" focus_on "$editor"
type_text "q"
wait_until "the editor's first key" editor_has "q "
talk_until_shown
overlay=$(overlay_window)
focus_on "$editor" || fail "the overlay took the keyboard from the editor"
place=$(xwininfo -id "$overlay" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x + 75, y + 75 }')
DISPLAY=$outer xdotool mousemove --window "$compositor" $place click 1
wait_until "the overlay to go after the click" overlay_gone
type_text "w"
wait_until "the editor's key after the overlay went" editor_has "q w "
echo "wayland keyboard: the splash has the keyboard for its Escape; the composer and another program keep it across the overlay"
