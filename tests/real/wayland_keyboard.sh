#!/bin/sh
# The keyboard on a Wayland session: weston with XWayland, as a window of an X server (Xvfb) that
# gives it a keyboard and a pointer, keys typed there reaching the compositor as a user's do. The
# greeting's splash, shown where the program centres it, gets the keyboard as it shows, and
# Escape ends the greeting: the splash goes and the main window shows.
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${KELVO_IN_XVFB:-}" ]; then
  exec env KELVO_IN_XVFB=1 sh "$here/lib/in_xvfb.sh" 1400x1100x24 dbus-run-session \
    --config-file="$here/lib/session-bus.conf" -- sh "$0" "$build"
fi
kelvo=$build/src/kelvo

work=$(mktemp -d)
mkdir -m 700 "$work/run"
export HOME="$work" XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" \
  XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_STATE_HOME="$work/state"
unset WAYLAND_DISPLAY
export DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"
pids=""
. "$here/lib/daemon_logs.sh"
on_exit 'for p in $pids; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true'
fail() {
  echo "FAIL: $*" >&2
  echo "--- program:" >&2; cat "$work/kelvo.out" >&2 || true
  echo "--- the compositor's scene:" >&2; timeout 10 weston-debug scene-graph >&2 2>/dev/null || true
  exit 1
}
. "$here/lib/wait_for.sh"
. "$here/lib/weston.sh"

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
outer_key() { DISPLAY=$outer xdotool key "$@"; }

splash_window() {
  w=$(xdotool search --onlyvisible --name '^Hello from Kelvo$' | head -n 1)
  [ -n "$w" ] && echo "$w"
}
main_window() { xdotool search --onlyvisible --name '^Kelvo$'; }
splash_gone() { ! xdotool search --onlyvisible --name '^Hello from Kelvo$'; }
focus_on() { [ "$(xdotool getwindowfocus)" = "$1" ]; }

"$kelvo" >"$work/kelvo.out" 2>&1 &
pids="$pids $!"
wait_until "the splash" splash_window
splash=$(splash_window)
xwininfo -id "$splash" | grep -q 'Absolute upper-left X: *460$' || fail "the splash is not centred"
wait_until "the keyboard on the splash" focus_on "$splash"
outer_key Escape
wait_until "the main window" main_window
wait_until "the splash to go" splash_gone
echo "wayland keyboard: the splash has the keyboard, and Escape ends the greeting"
