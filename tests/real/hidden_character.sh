#!/bin/sh
# The program started hidden (at log-in), under Xvfb with openbox, a tray host and a private
# session bus, where WebGL draws in software (no graphics card): its hidden pages, the main
# window's and the overlay's, hold their characters' loading pictures only, neither the 3D
# modules nor a canvas; once the main window is shown its character loads and makes its
# canvas, while the overlay, still hidden, keeps holding none. Then the main window is
# minimised and restored, and closed to the tray and shown from it: each time, the first
# picture of the window shown again is the picture it had before, its character drawn (the
# desktop's animations are off, so the character, under reduced motion, stands still once
# settled). The pages are looked at through the web engine's remote inspector on a loopback
# port.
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
export XDG_RUNTIME_DIR="$work/run" HOME="$work" XDG_CONFIG_HOME="$work/config"
pids=""
. "$(dirname "$0")/lib/daemon_logs.sh"
on_exit 'for p in $pids; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"'
fail() { echo "FAIL: $*" >&2; cat "$work/out" "$work/eval.log" >&2 || true; exit 1; }
. "$(dirname "$0")/lib/wait_for.sh"
. "$(dirname "$0")/lib/window_pictures.sh"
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

still_window_settings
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

# page_hidden: the main page is told its window is hidden.
page_hidden() {
  [ "$(node "$root/tests/real/lib/page_eval.mjs" "$WEBKIT_INSPECTOR_HTTP_SERVER" "$main" \
    'document.visibilityState' 2>>"$work/eval.log")" = '"hidden"' ]
}
# corner FILE: the colour of the picture's bottom left pixel (the page's background).
corner() { convert "$1" -format '%[pixel:p{1,h-2}]' info:; }
# first_picture_is FILE WHAT: once the X server shows the window again, the first picture of
# it in which the page is drawn (its corner is the page's, not what the screen showed there
# before, and the server may refuse to read the window at first) shows the character as FILE
# does, in the character's box ($box): a box without the character differs in thousands of
# pixels, the character easing in at its show in a few hundred at most, each by less than a
# tenth. (The rest of the window may differ: where the keyboard focus is drawn, for one.)
first_picture_is() {
  wait_until "the main window shown again ($2)" sh -c "xwininfo -id $win | grep -q IsViewable"
  page=$(corner "$1")
  i=0
  until snap "$work/first.ppm" 2>/dev/null && [ "$(corner "$work/first.ppm")" = "$page" ]; do
    i=$((i + 1))
    [ "$i" -le 600 ] || fail "timed out waiting for the window to be drawn ($2)"
  done
  differing=$(compare -metric AE -fuzz 10% "$work/first.ppm[$box]" "$1[$box]" null: 2>&1) || true
  [ "$differing" -lt 500 ] ||
    fail "the first picture after $2 does not show the character as it was ($differing pixels differ)"
}
win=$(xdotool search --onlyvisible --name '^Kelvo$' | head -1)
# The character's box in the window's pictures (the page's pixels are the screen's).
box=$(node "$root/tests/real/lib/page_eval.mjs" "$WEBKIT_INSPECTOR_HTTP_SERVER" "$main" '(() => {
  const r = document.querySelector("[data-kelvo-character]").getBoundingClientRect();
  return `${Math.round(r.width)}x${Math.round(r.height)}+${Math.round(r.left)}+${Math.round(r.top)}`;
})()' 2>>"$work/eval.log" | tr -d '"')
case $box in *x*+*+*) ;; *) fail "no box of the main page's character ($box)" ;; esac
settled "the main window with its character"
cp "$work/a.ppm" "$work/shown.ppm"

# Minimised and restored.
xdotool windowminimize "$win"
wait_until "the main page hidden by the minimise" page_hidden
xdotool windowactivate "$win"
first_picture_is "$work/shown.ppm" "a restore from minimise"

# Closed to the tray (Alt+F4) and shown from the tray's item.
settled "the restored window"
cp "$work/a.ppm" "$work/shown.ppm"
xdotool key --clearmodifiers alt+F4
wait_until "the main page hidden in the tray" page_hidden
item=$(sed -n 's/^registered //p' "$work/watcher.log" | head -1)
gdbus call --session --dest "$item" --object-path /StatusNotifierItem \
  --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null
first_picture_is "$work/shown.ppm" "a show from the tray"
kill -0 "$program" || fail "the program ended"
echo "hidden character: all checks passed"
