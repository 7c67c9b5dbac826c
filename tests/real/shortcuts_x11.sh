#!/bin/sh
# Global shortcuts on a real X server: a grab fires on `xdotool key`, also with NumLock and
# CapsLock on; a held key is one press; a combination another program holds is refused at
# once; a Wayland session gets its error instead of a silent success.
set -eu
BUILD=$1
exec sh "$(dirname "$0")/lib/in_xvfb.sh" 1280x1024x24 sh -eu -c '
PROBE="$1/tests/real/kelvo_shortcuts_probe"
T=$(mktemp -d)
P=""
trap "kill \$P 2>/dev/null || true; rm -rf $T" EXIT

. "$2/lib/wait_for.sh"
count() { grep -c "^$2\$" "$1" || true; }
fail() { echo "FAIL: $*"; cat "$T/out"; exit 1; }
# The X server hands out key events in order: once the probe has the Nth release of
# Ctrl+Shift+M (pressed last), it has had every key sent before it.
released_m() { [ "$(count "$T/out" "released Control+Shift+M")" -ge "$1" ]; }

"$PROBE" CommandOrControl+Shift+Space CommandOrControl+Shift+M >"$T/out" 2>&1 &
P=$!
wait_for "$T/out" "registered Control+Shift+M"

xdotool key ctrl+shift+space
wait_for "$T/out" "released Control+Shift+Space"
xdotool key ctrl+shift+m
wait_for "$T/out" "released Control+Shift+M"

xdotool key Num_Lock
xdotool key ctrl+shift+space
xdotool key Caps_Lock
xdotool key ctrl+shift+m
xdotool key ctrl+shift+space
xdotool key Num_Lock Caps_Lock
xdotool key ctrl+shift+m
wait_until "the third Control+Shift+M" released_m 3
[ "$(count "$T/out" "pressed Control+Shift+Space")" = 3 ] || { cat "$T/out"; exit 1; }
[ "$(count "$T/out" "pressed Control+Shift+M")" = 3 ] || { cat "$T/out"; exit 1; }

# A held key repeats on the server; the shortcut is still one press and one release. The key
# is held until the server has repeated it (its key events seen through RECORD).
"$1/tests/real/kelvo_key_record_probe" >"$T/keys" 2>&1 &
P="$P $!"
wait_for "$T/keys" "^recording"
xdotool keydown ctrl+shift+space
wait_until "the press of Space" sh -c "[ \$(grep -c \"^press \" $T/keys) -ge 3 ]"
space=$(sed -n "s/^press //p" "$T/keys" | sed -n 3p)
wait_until "the server to repeat Space" sh -c "[ \$(grep -c \"^press $space\$\" $T/keys) -ge 2 ]"
xdotool keyup ctrl+shift+space
xdotool key ctrl+shift+m
wait_until "the fourth Control+Shift+M" released_m 4
[ "$(count "$T/out" "pressed Control+Shift+Space")" = 4 ] || { cat "$T/out"; exit 1; }
[ "$(count "$T/out" "released Control+Shift+Space")" = 4 ] || { cat "$T/out"; exit 1; }

# Another program asking for the same keys is told at once.
timeout 30 "$PROBE" CommandOrControl+Shift+Space >"$T/second" 2>&1 &
S=$!
wait_for "$T/second" "error CommandOrControl+Shift+Space: Control+Shift+Space is grabbed by another program"
kill $S 2>/dev/null || true

# A Wayland session cannot grab keys.
WAYLAND_DISPLAY=wayland-0 timeout 30 "$PROBE" CommandOrControl+Shift+Space >"$T/wayland" 2>&1 &
wait_for "$T/wayland" "error CommandOrControl+Shift+Space: this Wayland session"
echo "shortcuts ok"
' sh "$BUILD" "$(dirname "$0")"
