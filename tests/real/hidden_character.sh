#!/bin/sh
# The program started hidden (at log-in), under Xvfb with openbox, a tray host and a private
# session bus, where WebGL draws in software (no graphics card): its hidden pages, the main
# window's and the overlay's, hold their characters' loading pictures only, neither the 3D
# modules nor a canvas; once the main window is shown its character loads and makes its
# canvas, while the overlay, still hidden, keeps holding none. The pages are looked at through
# the web engine's remote inspector on a loopback port.
set -eu
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
kelvo=${KELVO_PROGRAM:-$build/src/kelvo}
if [ -z "${KELVO_IN_XVFB:-}" ]; then
  exec env KELVO_IN_XVFB=1 sh "$(dirname "$0")/lib/in_xvfb.sh" 1280x1024x24 dbus-run-session \
    --config-file="$(dirname "$0")/lib/session-bus.conf" -- sh "$0" "$build"
fi

work=$(mktemp -d)
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" HOME="$work"
pids=""
. "$(dirname "$0")/lib/daemon_logs.sh"
on_exit 'for p in $pids; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"'
fail() { echo "FAIL: $*" >&2; cat "$work/out" "$work/eval.log" >&2 || true; exit 1; }
. "$(dirname "$0")/lib/wait_for.sh"
PATH="$("$root/scripts/pages-toolchain"):$PATH"
port=$(node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); })')
export WEBKIT_INSPECTOR_HTTP_SERVER="127.0.0.1:$port"
main=kelvo://app/index.html
overlay=kelvo://app/index.html#overlay

# character PAGE: what the page's character element holds: "canvas" (the 3D canvas), "loading"
# (the loading picture only) or "none" (the page has not loaded, or has no character element
# yet). The overlay's is looked at again once the main window's character has loaded and drawn:
# a hidden page that loaded its character would have done so long before.
character() {
  node "$root/tests/real/lib/page_eval.mjs" "$WEBKIT_INSPECTOR_HTTP_SERVER" "$1" '(async () => {
    if (document.readyState !== "complete") return "none";
    await new Promise((done) => setTimeout(done, 0));
    const el = document.querySelector("[data-kelvo-character]");
    if (!el) return "none";
    if (el.querySelector(".kelvo-canvas")) return el.querySelector(".kelvo-canvas canvas") ? "canvas" : "stage";
    return el.querySelector(".fallback") ? "loading" : "empty";
  })()' 2>>"$work/eval.log"
}
# until_character PAGE WHAT: waits (at most a minute: the first 3D canvas drawn in software
# takes a while on a busy machine) until the page's character is WHAT.
until_character() {
  i=0
  until [ "$(character "$1" || true)" = "\"$2\"" ]; do
    i=$((i + 1))
    [ "$i" -le 600 ] || fail "timed out waiting for the character of $1 to be $2 (it is $(character "$1" || true))"
    sleep 0.1
  done
}

start_window_manager
"$build/tests/real/kelvo_sni_watcher" >"$work/watcher.log" 2>&1 &
pids="$pids $!"
daemon_log "$work/watcher.log"
wait_until "the tray host" gdbus call --session --dest org.freedesktop.DBus \
  --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.GetNameOwner \
  org.kde.StatusNotifierWatcher

"$kelvo" --hidden >"$work/out" 2>&1 &
program=$!
pids="$pids $program"
wait_until "the program to listen" test -S "$XDG_RUNTIME_DIR/com.halvern.kelvo.sock"
for page in "$main" "$overlay"; do
  i=0
  while state=$(character "$page" || true); [ "$state" = '"none"' ] || [ -z "$state" ]; do
    i=$((i + 1))
    [ "$i" -le 600 ] || fail "timed out waiting for the character element of $page"
    sleep 0.1
  done
  [ "$state" = '"loading"' ] || fail "the hidden page $page holds its character's $state, not only its loading picture"
done
! xdotool search --onlyvisible --name '^Kelvo$' >/dev/null || fail "the hidden program shows a window"

# Shown by a second launch: the main window's character loads and makes its canvas; the overlay
# stays as it was.
timeout 60 "$kelvo" || fail "the second launch failed"
wait_until "the main window" xdotool search --onlyvisible --name '^Kelvo$'
until_character "$main" canvas
state=$(character "$overlay" || true)
[ "$state" = '"loading"' ] || fail "the overlay, hidden all along, holds its character's $state, not only its loading picture"
kill -0 "$program" || fail "the program ended"
echo "hidden character: all checks passed"
