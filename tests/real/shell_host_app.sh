#!/bin/sh
# The program itself (and its .desktop file): without a display it says a graphical session is needed; under Xvfb with
# openbox and no tray host, a hidden start shows its main window, warns in its log and closing
# the window ends it with 0; with a StatusNotifierWatcher it starts with its main window hidden,
# the greeting destroys its splash and shows the main window, a second launch ends with 0,
# closing the window hides it while the program keeps running and a later launch shows it.
set -eu
build=$(cd "$1" && pwd)
kelvo=$build/src/kelvo
if [ -z "${KELVO_IN_XVFB:-}" ]; then
  desktop-file-validate "$(dirname "$0")/../../icons/com.halvern.kelvo.desktop"
  # A home, runtime folder and session bus of its own, and as the display one that names a
  # socket in that folder, where no X server listens.
  nowhere=$(mktemp -d)
  trap 'rm -rf "$nowhere"' EXIT
  for display in "DISPLAY= WAYLAND_DISPLAY=" "DISPLAY=$nowhere/no-x-server:0 WAYLAND_DISPLAY="; do
    code=0
    message=$(env HOME="$nowhere" XDG_RUNTIME_DIR="$nowhere" DBUS_SESSION_BUS_ADDRESS="unix:path=$nowhere/no-bus" \
      XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_CACHE_HOME= XDG_STATE_HOME= $display "$kelvo" 2>&1) || code=$?
    [ "$code" -eq 1 ] || { echo "FAIL: [$display] ended with $code" >&2; exit 1; }
    case $message in
      "Kelvo needs a graphical session: "*) ;;
      *) echo "FAIL: [$display] said: $message" >&2; exit 1 ;;
    esac
  done
  rm -rf "$nowhere"
  trap - EXIT
  # A private session bus without on-demand services: no Secret Service, so the program
  # starts signed out; the tray has a bus to export its icon on.
  exec env KELVO_IN_XVFB=1 sh "$(dirname "$0")/lib/in_xvfb.sh" 1280x1024x24 dbus-run-session \
    --config-file="$(dirname "$0")/lib/session-bus.conf" -- sh "$0" "$build"
fi

work=$(mktemp -d)
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" HOME="$work"
pids=""
. "$(dirname "$0")/lib/daemon_logs.sh"
on_exit 'for p in $pids; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"'
fail() { echo "FAIL: $*" >&2; cat "$work/out" >&2 || true; exit 1; }
. "$(dirname "$0")/lib/wait_for.sh"
main_shown() { xdotool search --onlyvisible --name '^Kelvo$'; }

start_window_manager

# No tray host (no StatusNotifierWatcher, as on a stock GNOME session): the tray's quit item
# can't be reached, so a start at log-in shows the main window and closing it quits.
"$kelvo" --hidden >"$work/out" 2>&1 &
alone=$!
pids="$pids $alone"
wait_until "the main window without a tray" main_shown
xdotool windowactivate --sync "$(main_shown)" key alt+F4
ended() { ! ps -o stat= -p "$1" | grep -qv '^Z'; }
wait_until "the program to end" ended "$alone"
code=0
wait "$alone" || code=$?
[ "$code" -eq 0 ] || fail "closing without a tray ended the program with $code"
grep -rq 'tray: no StatusNotifierWatcher on the session bus' "$work/.local/state" ||
  fail "no warning about the missing tray host in the log"
# The ended program leaves its socket behind; the next start replaces it, and the wait below
# is for that.
rm "$work/run/com.halvern.kelvo.sock"

"$build/tests/real/kelvo_sni_watcher" >"$work/watcher.log" 2>&1 &
pids="$pids $!"
daemon_log "$work/watcher.log"
wait_until "the tray host" gdbus call --session --dest org.freedesktop.DBus \
  --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.GetNameOwner \
  org.kde.StatusNotifierWatcher
"$kelvo" >"$work/out" 2>&1 &
first=$!
pids="$pids $first"
wait_until "the first instance to listen" sh -c "ls '$work/run'/com.halvern.kelvo.sock"
if main_shown; then fail "the main window is shown at start"; fi
# The greeting shows its splash once the page is ready (unless its 8 s run out first), then
# destroys it, not only hides it, and shows the main window.
splash_shown=""
i=0
until main_shown >/dev/null; do
  i=$((i + 1))
  [ "$i" -le 300 ] || fail "timed out waiting for the greeting to end"
  xdotool search --onlyvisible --name '^Hello from Kelvo$' >/dev/null && splash_shown=yes
  sleep 0.1
done
if [ -n "$splash_shown" ]; then
  wait_until "the splash destroyed" sh -c "! xdotool search --name '^Hello from Kelvo\$'"
else
  echo "note: the splash was not shown before the greeting ended"
fi
timeout 60 "$kelvo" --hidden || fail "the second launch failed"
kill -0 "$first" || fail "the first instance ended"
main_shown >/dev/null || fail "the second launch hid the main window"

# Closing (the window manager's Alt+F4) only hides the main window.
xdotool windowactivate --sync "$(main_shown)" key alt+F4
wait_until "the main window hidden" sh -c "! xdotool search --onlyvisible --name '^Kelvo\$'"
kill -0 "$first" || fail "closing the main window ended the program"
timeout 60 "$kelvo" || fail "the third launch failed"
wait_until "the main window shown again" main_shown
echo "program: all checks passed"
