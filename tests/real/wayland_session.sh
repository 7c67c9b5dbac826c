#!/bin/sh
# The program on a Wayland session: weston's headless compositor with XWayland, the real portal
# front end with the stand-in desktop back end for global shortcuts, a private PulseAudio with a
# microphone, signed in to the canned agent. The main window shows its page drawn (in the
# compositor's own screenshot), the talk and meeting shortcuts are bound through the portal
# with their preferred triggers (the portal started after the program, as at log-in), and the desktop's Activated signal for the talk shortcut starts
# listening: the microphone opens and the overlay is placed centred 96 px above the bottom of the
# screen.
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${KELVO_IN_BUS:-}" ]; then
  exec env KELVO_IN_BUS=1 dbus-run-session --config-file="$here/lib/session-bus.conf" -- sh "$0" "$build"
fi
kelvo=$build/src/kelvo
. "$here/lib/private_pulse.sh"

. "$here/lib/private_home.sh"
unset PULSE_SERVER PULSE_SINK PULSE_SOURCE PULSE_COOKIE DISPLAY WAYLAND_DISPLAY
# The session bus also serves as the system bus: the portal's realtime service finds no priority
# broker there at once, instead of leaving the web engine's requests unanswered.
export DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"
pids=""
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  # The web processes outlive the program for a moment, writing into $work: kelvo_private_run
  # (which CTest runs this with) ends them and then removes the temporary folder $work is in.
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in drawn.txt weston.log standin.out portal.out agent.out kelvo.out; do
    echo "--- $f:" >&2; tail -n 40 "$work/$f" >&2 2>/dev/null || true
  done
  echo "--- log:" >&2; cat "$XDG_STATE_HOME"/com.halvern.kelvo/logs/* >&2 2>/dev/null || true
  # Which X windows there are, and which of them the compositor shows.
  echo "--- X windows:" >&2; xwininfo -root -children >&2 2>/dev/null || true
  echo "--- the compositor's scene:" >&2; timeout 10 weston-debug scene-graph >&2 2>/dev/null || true
  exit 1
}
. "$here/lib/wait_for.sh"
export KELVO_DEBUG=1  # its log says when the greeting ends
. "$here/lib/portal.sh"
. "$here/lib/weston.sh"

start_compositor headless-backend.so

shot() {
  rm -f "$work"/wayland-screenshot-*.png
  (cd "$work" && timeout 20 weston-screenshooter) && mv "$work"/wayland-screenshot-*.png "$work/screen.png"
}
wait_until "the compositor's screenshot" shot
mv "$work/screen.png" "$work/desktop.png"

start_pulse_server "$work/pulse.log" spk:Speakers micbus:MicBus
add_test_microphone
start_canned_agent "$build" "$work/agent.out"
start_keyring "$work/keyring.out"
signed_in_earlier
# The desktop's portal comes after the program, as it may at log-in.
"$kelvo" >"$work/kelvo.out" 2>&1 &
pids="$pids $!"
wait_until "the program to listen" test -S "$XDG_RUNTIME_DIR/com.halvern.kelvo.sock"
start_shortcuts_portal "$build"
wait_until "the shortcuts bound through the portal" \
  grep -q " talk=CTRL+SHIFT+space meeting=CTRL+SHIFT+m$" "$work/standin.out"

# The main window, through XWayland, with its page drawn: in the compositor's screenshot, what
# differs from the empty desktop below its panel (whose clock moves), once the greeting's splash
# has gone, has the colours of a page, not of a blank window.
main_window() {
  w=$(xdotool search --onlyvisible --name '^Kelvo$' | head -n 1)
  [ -n "$w" ] && echo "$w"
}
# The greeting's splash, centred where the compositor shows it (its keyboard: wayland_keyboard.sh).
splash_window() {
  w=$(xdotool search --onlyvisible --name '^Hello from Kelvo$' | head -n 1)
  [ -n "$w" ] && echo "$w"
}
# shown_at WINDOW X Y W H: the compositor shows the window's content at X,Y, W by H: its view
# (the window itself, or the frame the compositor's window manager put it in, with the window at
# an offset in it, the same on every side) is in the scene there.
shown_at() {
  m=$(xwininfo -id "$1" | awk '/Absolute upper-left X:/ { a = $NF } /Relative upper-left X:/ { r = $NF }
    END { print (a == r ? 0 : r) }')
  timeout 10 weston-debug scene-graph |
    grep -A2 "position: ($(($2 - m)), $(($3 - m))) -> ($(($2 + $4 + m)), $(($3 + $5 + m)))" |
    grep -q "outputs: 0 (headless)"
}
wait_until "the splash" splash_window
splash=$(splash_window)
wait_until "the splash shown by the compositor, centred" shown_at "$splash" 460 307 360 410
wait_until "the main window" main_window
wait_until "the greeting to end" greeting_over
drawn() {
  shot && box=$(convert "$work/desktop.png" "$work/screen.png" -crop 1280x960+0+64 +repage \
    -compose difference -composite -threshold 1% -format %@ info:) &&
    convert "$work/screen.png" -crop 1280x960+0+64 +repage -crop "$box" +repage "$work/main.png" &&
    colours=$(identify -format %k "$work/main.png") &&
    echo "what changed: $box, $colours colours" >"$work/drawn.txt" && [ "$colours" -gt 600 ]
}
# Up to a minute: the first page with its 3D character takes a while on a busy machine.
i=0
until drawn; do
  i=$((i + 1))
  [ "$i" -le 120 ] || fail "timed out waiting for the main window's page in the compositor"
  sleep 0.5
done
wait_until "the main view" grep -q "GET /desktop/config" "$work/agent.out"

# The desktop reports the talk shortcut: the program listens on the microphone and shows the
# overlay, 150 x 150, centred 96 px above the bottom of the 1280 x 1024 screen, where the
# compositor shows it; it stays while the microphone is silent.
silence_test_microphone
portal_signal Activate talk
portal_signal Deactivate talk
wait_until "the microphone to open" sh -c "pactl list short source-outputs | grep -q ."
# placed_at WINDOW X Y W H: the X window's content is at X,Y, W by H.
placed_at() {
  xwininfo -id "$1" | awk -v want="$2 $3 $4 $5" '
    /Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
    /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF }
    END { exit !(x " " y " " w " " h == want) }'
}
overlay_placed() {
  for w in $(xdotool search --onlyvisible --name '^Kelvo$'); do
    placed_at "$w" 565 778 150 150 && echo "$w" && return 0
  done
  return 1
}
wait_until "the overlay in its place" overlay_placed
overlay=$(overlay_placed)
wait_until "the overlay shown by the compositor in its place" shown_at "$overlay" 565 778 150 150
echo "wayland session: the page drawn, the splash and the overlay where the program puts them, the shortcuts bound through the portal, the talk shortcut listened"
