#!/bin/sh
# The tray on a private session bus: with no StatusNotifierWatcher the shell warns once, a hidden
# start shows the main window and closing it quits; the item registers when a watcher appears,
# closing the main window then hides it, the item exports its picture (64 x 64 ARGB), tooltip and
# menu, Activate shows the main window, the tooltip follows the presence, menu clicks reach the
# shell and check items tick only as told.
set -eu
BUILD=$1
# gdbus prints strings in the locale's character set: in the C locale of a bare system the
# tooltip's "·" and the menu's quotes come out as "?". C.UTF-8 is in every Debian system.
LC_ALL=C.UTF-8
export LC_ALL
exec dbus-run-session -- sh -eu -c '
B=$1
Q=$(printf "\047")  # a single quote, as gdbus prints strings
T=$(mktemp -d)
W=""; P=""
. "$2/lib/daemon_logs.sh"
on_exit "kill \$W \$P 2>/dev/null || true; rm -rf $T"
daemon_log "$T/watcher"

. "$2/lib/wait_for.sh"

# wait_count FILE PATTERN N: waits up to 30 s for N lines matching PATTERN in FILE.
wait_count() {
  i=0
  until [ "$(grep -c "$2" "$1")" -ge "$3" ]; do
    i=$((i + 1))
    if [ $i -gt 600 ]; then echo "timed out waiting for $3 \"$2\" in $1:"; cat "$1"; exit 1; fi
    sleep 0.05
  done
}
WARNING="^log warn tray: no StatusNotifierWatcher on the session bus"

# The item comes first, as when the program starts (here at log-in, hidden) with no panel:
# nothing shows the tray, so the main window shows and closing it quits.
mkfifo "$T/in"
"$B/tests/real/kelvo_tray_probe" --hidden <"$T/in" >"$T/probe" 2>&1 &
P=$!
exec 3>"$T/in"
wait_for "$T/probe" "^ready"
wait_for "$T/probe" "$WARNING"
wait_count "$T/probe" "^main-visible" 1
echo "close-main" >&3
wait_count "$T/probe" "^quit 0" 1
# A watcher appears: the item registers with it and closing the main window only hides it.
"$B/tests/real/kelvo_sni_watcher" >"$T/watcher" 2>&1 &
W=$!
wait_for "$T/watcher" "^registered "
ITEM=$(sed -n "s/^registered //p" "$T/watcher" | head -n 1)
echo "close-main" >&3
wait_count "$T/probe" "^main-hidden" 1
# Once the probe has synced, a quit from the close would have been printed.
echo "sync" >&3
wait_count "$T/probe" "^synced" 1
[ "$(grep -c "^quit" "$T/probe")" -eq 1 ] || { echo "closing quit with a watcher:"; cat "$T/probe"; exit 1; }
[ "$(grep -c "$WARNING" "$T/probe")" -eq 1 ] || { echo "not one warning:"; cat "$T/probe"; exit 1; }

prop() {
  gdbus call --session --dest "$ITEM" --object-path /StatusNotifierItem \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$1"
}
wait_prop() {
  i=0
  until prop "$1" | grep -q "$2"; do
    i=$((i + 1))
    if [ $i -gt 600 ]; then echo "property $1 never showed \"$2\": $(prop "$1")"; exit 1; fi
    sleep 0.05
  done
}

prop Id | grep -q "kelvo"
prop ItemIsMenu | grep -q "false"
# The app icon (RGBA 10, 20, 30, 255) as ARGB in network byte order.
prop IconPixmap | grep -q "(64, 64, \[byte 0xff, 0x0a, 0x14, 0x1e, 0xff, 0x0a, 0x14, 0x1e,"
prop ToolTip | grep -q "${Q}Kelvo$Q"
# The presence loop draws the idle picture and its label first.
echo "start-presence" >&3
wait_prop ToolTip "Kelvo · Ready when you are"
prop IconPixmap | grep -q "(64, 64, \[byte 0x00,"

gdbus call --session --dest "$ITEM" --object-path /StatusNotifierItem \
  --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null
wait_count "$T/probe" "^main-visible" 2

echo "presence coding" >&3
wait_prop ToolTip "Kelvo · Building"

MENU=$(prop Menu | sed -n "s/.*objectpath .\([^$Q]*\).*/\1/p")
layout() {
  gdbus call --session --dest "$ITEM" --object-path "$MENU" \
    --method com.canonical.dbusmenu.GetLayout -- 0 -1 "[]"
}
layout >"$T/layout"
for label in "Open Kelvo" "Start listening" "Take meeting notes" "Voice: push-to-talk" \
             "Voice: “Hey Kelvo”" "Voice: hands-free" "Quit Kelvo"; do
  grep -q "<$Q$label$Q>" "$T/layout" || { echo "no item $label:"; cat "$T/layout"; exit 1; }
done
grep -q "${Q}shortcut$Q: <\[\[${Q}Control$Q, ${Q}Shift$Q, ${Q}m$Q\]\]>" "$T/layout" ||
  { echo "no accelerator:"; cat "$T/layout"; exit 1; }

# The id of the item labelled $1, and its tick.
item_id() { tr "(" "\n" <"$T/layout" | grep "<$Q$1$Q>" | sed -n "s/^\([0-9]*\), .*/\1/p"; }
ticked() { layout | tr "(" "\n" | grep "<$Q$1$Q>" | grep -o "${Q}toggle-state$Q: <[0-9]*>"; }
click() {
  gdbus call --session --dest "$ITEM" --object-path "$MENU" \
    --method com.canonical.dbusmenu.Event -- "$(item_id "$1")" clicked "<0>" 0 >/dev/null
}

[ "$(ticked "Voice: push-to-talk")" = "${Q}toggle-state$Q: <1>" ]
click "Voice: hands-free"
i=0
until [ "$(ticked "Voice: hands-free")" = "${Q}toggle-state$Q: <1>" ]; do
  i=$((i + 1)); [ $i -lt 600 ] || { echo "hands-free never ticked"; layout; exit 1; }; sleep 0.05
done
[ "$(ticked "Voice: push-to-talk")" = "${Q}toggle-state$Q: <0>" ]
[ "$(ticked "Voice: “Hey Kelvo”")" = "${Q}toggle-state$Q: <0>" ]
# Choosing a ticked item keeps it ticked: items never toggle themselves, not even for a moment
# before the shell ticks them again, and the menu tells of no change to it. The changes of the
# menu are watched; choosing push-to-talk afterwards unticks hands-free, the one change to it,
# and once that change has come every earlier one has.
gdbus monitor --session --dest "$ITEM" --object-path "$MENU" >"$T/menu-changes" 2>&1 &
M=$!
W="$W $M"
wait_for "$T/menu-changes" "^Monitoring signals"
click "Voice: hands-free"
# The click was answered; once the probe has synced, what it changed shows in the menu.
echo "sync" >&3
wait_count "$T/probe" "^synced" 2
[ "$(ticked "Voice: hands-free")" = "${Q}toggle-state$Q: <1>" ]
click "Voice: push-to-talk"
HANDS_FREE=$(item_id "Voice: hands-free")
unticked="($HANDS_FREE, {${Q}toggle-state$Q: <0>"
wait_for "$T/menu-changes" "$unticked"
[ "$(grep -c -F "($HANDS_FREE, " "$T/menu-changes")" -eq 1 ] ||
  { echo "hands-free changed when it was chosen again:"; cat "$T/menu-changes"; exit 1; }
kill $M

click "Quit Kelvo"
wait_count "$T/probe" "^quit 0" 2
echo "tray ok"
' sh "$BUILD" "$(dirname "$0")"
