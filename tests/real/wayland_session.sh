#!/bin/sh
# The program on a Wayland session: weston's headless compositor with XWayland, the real portal
# front end with the stand-in desktop back end for global shortcuts, a private PulseAudio with a
# microphone, signed in to the canned agent. The main window shows its page drawn (in the
# compositor's own screenshot), the talk and meeting shortcuts are bound through the portal
# with their preferred triggers, and the desktop's Activated signal for the talk shortcut starts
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

work=$(mktemp -d)
mkdir -m 700 "$work/run"
export HOME="$work" XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" \
  XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_STATE_HOME="$work/state"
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
. "$here/lib/portal.sh"

# The compositor, with software rendering so that it can take screenshots; XWayland on demand,
# its display taken in a /tmp of its own.
sh "$here/lib/own_tmp.sh" "$work" weston --backend=headless-backend.so --use-pixman \
  --socket=kelvo-wayland --width=1280 --height=1024 --xwayland --debug --idle-time=0 \
  >"$work/weston.log" 2>&1 &
pids="$pids $!"
wait_until "the compositor's X server" grep -q "xserver listening on display" "$work/weston.log"
export WAYLAND_DISPLAY=kelvo-wayland XDG_SESSION_TYPE=wayland
DISPLAY=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log")
export DISPLAY
# XWayland starts with its first client; the program's windows come once its window manager
# runs, as on a desktop where XWayland is already up (a window mapped before the window manager
# has taken the screen is never managed, and never shown).
xprop -root >/dev/null 2>&1 || true
wait_until "the compositor's X window manager" grep -q "created wm" "$work/weston.log"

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
# Signed in earlier.
printf '{"server_url":"%s","token":"canned-session"}' "$server" |
  secret-tool store --label=Kelvo xdg:schema com.halvern.kelvo.Credential service com.halvern.kelvo \
    user session
start_shortcuts_portal "$build"

"$kelvo" >"$work/kelvo.out" 2>&1 &
pids="$pids $!"
wait_until "the shortcuts bound through the portal" \
  grep -q " talk=CTRL+SHIFT+space meeting=CTRL+SHIFT+m$" "$work/standin.out"

# The main window, through XWayland, with its page drawn: in the compositor's screenshot, what
# differs from the empty desktop below its panel (whose clock moves), once the greeting's splash
# has gone, has the colours of a page, not of a blank window.
main_window() {
  w=$(xdotool search --onlyvisible --name '^Kelvo$' | head -n 1)
  [ -n "$w" ] && echo "$w"
}
splash_gone() { ! xdotool search --onlyvisible --name '^Hello from Kelvo$'; }
wait_until "the main window" main_window
wait_until "the splash to go" splash_gone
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
overlay_placed() {
  for w in $(xdotool search --onlyvisible --name '^Kelvo$'); do xdotool getwindowgeometry "$w"; done |
    grep -A1 "Position: 565,778 " | grep -q "Geometry: 150x150"
}
overlay_shown() {
  timeout 10 weston-debug scene-graph | grep -A2 "position: (565, 778) -> (715, 928)" |
    grep -q "outputs: 0 (headless)"
}
wait_until "the overlay in its place" overlay_placed
wait_until "the overlay shown by the compositor in its place" overlay_shown
echo "wayland session: the page drawn, the shortcuts bound through the portal, the talk shortcut listened"
