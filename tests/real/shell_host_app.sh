#!/bin/sh
# The program itself (and its .desktop file): without a display it says a graphical session is needed; under Xvfb with
# openbox it starts with its main window hidden, a second launch shows that window and ends
# with 0, and closing the window hides it while the program keeps running.
set -eu
build=$(cd "$1" && pwd)
kelvo=$build/src/kelvo
if [ -z "${KELVO_IN_XVFB:-}" ]; then
  desktop-file-validate "$(dirname "$0")/../../icons/com.halvern.kelvo.desktop"
  for display in "DISPLAY= WAYLAND_DISPLAY=" "DISPLAY=:4242 WAYLAND_DISPLAY="; do
    code=0
    message=$(env $display "$kelvo" 2>&1) || code=$?
    [ "$code" -eq 1 ] || { echo "FAIL: [$display] ended with $code" >&2; exit 1; }
    case $message in
      "Kelvo needs a graphical session: "*) ;;
      *) echo "FAIL: [$display] said: $message" >&2; exit 1 ;;
    esac
  done
  # A private session bus without on-demand services: no Secret Service, so the program
  # starts signed out; the tray has a bus to export its icon on.
  exec env KELVO_IN_XVFB=1 xvfb-run -a dbus-run-session \
    --config-file="$(dirname "$0")/lib/session-bus.conf" -- sh "$0" "$build"
fi

work=$(mktemp -d)
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" HOME="$work"
pids=""
trap 'for p in $pids; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; cat "$work/out" >&2 || true; exit 1; }
. "$(dirname "$0")/lib/wait_for.sh"
main_shown() { xdotool search --onlyvisible --name '^Kelvo$'; }

start_window_manager
"$kelvo" >"$work/out" 2>&1 &
first=$!
pids="$pids $first"
wait_until "the first instance to listen" sh -c "ls '$work/run'/com.halvern.kelvo.sock"
if main_shown; then fail "the main window is shown at start"; fi
timeout 20 "$kelvo" --hidden || fail "the second launch failed"
wait_until "the main window" main_shown
kill -0 "$first" || fail "the first instance ended"

# Closing (the window manager's Alt+F4) only hides the main window.
xdotool windowactivate --sync "$(main_shown)" key alt+F4
wait_until "the main window hidden" sh -c "! xdotool search --onlyvisible --name '^Kelvo\$'"
kill -0 "$first" || fail "closing the main window ended the program"
timeout 20 "$kelvo" || fail "the third launch failed"
wait_until "the main window shown again" main_shown
echo "program: all checks passed"
