# Sourced by the real-component scripts of a Wayland session. Needs $here, $work, $pids and
# lib/wait_for.sh.

# start_compositor BACKEND: weston with that back end (headless-backend.so, or x11-backend.so in
# a window of the X server of $DISPLAY), software rendering so that it can take screenshots, a
# 1280 x 1024 screen, logging to $work/weston.log, its pid added to $pids; XWayland on demand,
# its display taken in a /tmp of its own. Returns once XWayland's window manager runs, with
# WAYLAND_DISPLAY, XDG_SESSION_TYPE and DISPLAY (XWayland's) exported.
start_compositor() {
  sh "$here/lib/own_tmp.sh" "$work" weston --backend="$1" --use-pixman \
    --socket=kelvo-wayland --width=1280 --height=1024 --xwayland --debug --idle-time=0 \
    >"$work/weston.log" 2>&1 &
  pids="$pids $!"
  daemon_log "$work/weston.log"
  wait_until "the compositor's X server" grep -q "xserver listening on display" "$work/weston.log"
  export WAYLAND_DISPLAY=kelvo-wayland XDG_SESSION_TYPE=wayland
  DISPLAY=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log")
  export DISPLAY
  # XWayland starts with its first client; the program's windows come once its window manager
  # runs, as on a desktop where XWayland is already up (a window mapped before the window
  # manager has taken the screen is never managed, and never shown).
  xprop -root >/dev/null 2>&1 || true
  wait_until "the compositor's X window manager" grep -q "created wm" "$work/weston.log"
}
