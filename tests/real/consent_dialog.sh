#!/bin/sh
# The consent box of the GTK shell host under Xvfb with openbox: Return answers No (the default
# button has the focus), Alt+Y answers Yes, and the box carries its title.
set -eu
build=$(cd "$1" && pwd)
if [ -z "${KELVO_IN_XVFB:-}" ]; then
  exec env KELVO_IN_XVFB=1 sh "$(dirname "$0")/lib/in_xvfb.sh" 1280x1024x24 sh "$0" "$build"
fi
probe=$build/tests/real/kelvo_consent_dialog_probe
lib=$(cd "$(dirname "$0")" && pwd)/lib
. "$lib/daemon_logs.sh"
. "$lib/wait_for.sh"
work=$(mktemp -d)
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" HOME="$work"
pids=""
on_exit 'for p in $pids; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"'
fail() {
  echo "FAIL: $*"
  cat "$work/out" 2>/dev/null || true
  exit 1
}
start_window_manager

"$probe" >"$work/out" 2>&1 &
pids="$pids $!"
# press ROUND KEYS: once box ROUND is up and has the keyboard focus, sends KEYS to it.
focused() { [ "$(xdotool getwindowfocus)" = "$1" ]; }
press() {
  wait_for "$work/out" "^asked $1"
  wait_until "box $1" xdotool search --onlyvisible --name "^Start meeting recording\?$"
  box=$(xdotool search --onlyvisible --name "^Start meeting recording\?$" | tail -1)
  xdotool windowactivate --sync "$box" 2>/dev/null || xdotool windowfocus --sync "$box"
  wait_until "the focus on box $1" focused "$box"
  xdotool key --clearmodifiers "$2"
}
press 1 Return
wait_for "$work/out" "^answer 1"
grep -q "^answer 1 no" "$work/out" || fail "Return did not answer No"
press 2 alt+y
wait_for "$work/out" "^answer 2"
grep -q "^answer 2 yes" "$work/out" || fail "Alt+Y did not answer Yes"
echo "consent box: Return gives No, Alt+Y gives Yes"
