#!/bin/sh
# Global shortcuts through the real desktop portal front end, with a stand-in desktop back end
# on a private session bus: the shortcuts are bound with their purposes and preferred triggers,
# the desktop's description of each trigger becomes its note, Activated and Deactivated are a
# press and a release, a change of the shortcuts closes the session and binds the new set in a
# new one (the old session's signals no longer count); without the portal, the note says so.
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${KELVO_IN_BUS:-}" ]; then
  exec env KELVO_IN_BUS=1 dbus-run-session --config-file="$here/lib/session-bus.conf" -- sh "$0" "$build"
fi
probe=$build/tests/real/kelvo_portal_shortcuts_probe
work=$(mktemp -d)
pids=""
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in probe.out standin.out portal.out; do
    echo "--- $f:" >&2; cat "$work/$f" >&2 2>/dev/null || true
  done
  exit 1
}
. "$here/lib/wait_for.sh"
. "$here/lib/portal.sh"
has() { grep -qxF "$2" "$work/$1"; }
notes() { kill -USR2 "$p"; }

# No portal on the bus: the shortcuts are refused in a plain sentence, nothing pretends.
"$probe" Control+Shift+Space >"$work/probe.out" 2>&1 &
p=$!
pids="$p"
wait_until "the probe" has probe.out "registered Control+Shift+Space"
refused() {
  notes
  grep -q "^note talk: This desktop doesn't let apps use global shortcuts" "$work/probe.out"
}
wait_until "the note without a portal" refused
kill "$p"

start_shortcuts_portal "$build"
"$probe" CommandOrControl+Shift+Space CommandOrControl+Shift+M -- Alt+K >"$work/probe.out" 2>&1 &
p=$!
pids="$pids $p"
wait_until "the probe" has probe.out "registered CommandOrControl+Shift+M"
wait_until "the binding" grep -q " talk=CTRL+SHIFT+space meeting=CTRL+SHIFT+m$" "$work/standin.out"
first=$(sed -n 's/^session //p' "$work/standin.out")
bound() { notes; has probe.out "note talk: Your desktop runs this shortcut with Test CTRL+SHIFT+space."; }
wait_until "the desktop's trigger as the note" bound
has probe.out "note meeting: Your desktop runs this shortcut with Test CTRL+SHIFT+m." ||
  fail "the meeting shortcut's note"

portal_signal Activate talk
wait_until "the press" has probe.out "pressed Control+Shift+Space"
portal_signal Deactivate talk
wait_until "the release" has probe.out "released Control+Shift+Space"
portal_signal Activate meeting
wait_until "the meeting press" has probe.out "pressed Control+Shift+M"

# The user changes the shortcut: the first session is closed, the new set bound in another.
kill -USR1 "$p"
wait_until "the first session closed" has standin.out "closed $first"
wait_until "the new binding" grep -q " talk=ALT+k$" "$work/standin.out"
second=$(sed -n 's/^session //p' "$work/standin.out" | tail -n 1)
[ "$second" != "$first" ] || fail "the new set was bound in the old session"
rebound() { notes; has probe.out "note talk: Your desktop runs this shortcut with Test ALT+k."; }
wait_until "the new trigger as the note" rebound
has probe.out "note meeting: " || fail "the meeting shortcut still has a note after it was dropped"
portal_signal Activate talk
wait_until "the press of the new shortcut" has probe.out "pressed Alt+K"
echo "portal shortcuts: bound, described, pressed, released and bound again after a change"
