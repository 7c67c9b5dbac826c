#!/bin/sh
# Global shortcuts through the real desktop portal front end, with a stand-in desktop back end
# on a private session bus: the shortcuts are bound with their purposes and preferred triggers,
# the desktop's description of each trigger becomes its note, Activated and Deactivated are a
# press and a release, a change of the shortcuts closes the session and binds the new set in a
# new one (the old session's signals no longer count); the portal restarted under the running
# program binds them again; a session the desktop ends, and a binding the user declines, are
# told and may be asked again; without the portal, the note says so.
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
# lines_of FILE LINE: how many lines of FILE are LINE; bindings: how many times ALT+k was bound.
lines_of() { grep -cxF "$2" "$work/$1" || true; }
bindings() { grep -c '^bound .* talk=ALT+k$' "$work/standin.out" || true; }
at_least() { [ "$("$@")" -ge "$n" ]; }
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
# The desktop signals the old session too: only the new one's press and release count.
portal_signal Activate talk
wait_until "the press of the new shortcut" has probe.out "pressed Alt+K"
portal_signal Deactivate talk
wait_until "the release of the new shortcut" has probe.out "released Alt+K"
[ "$(lines_of probe.out "pressed Alt+K")" = 1 ] || fail "a signal of the old session counted"

# The portal restarts under the running program: the note says so as it happens, and once the
# portal is back the shortcuts are bound in a session of its own and work again.
bound="changed talk: Your desktop runs this shortcut with Test ALT+k."
# press_and_release N WHEN: the desktop presses and releases the talk shortcut, and the program
# reports its Nth press and release.
press_and_release() {
  portal_signal Activate talk
  n=$1; wait_until "the press $2" at_least lines_of probe.out "pressed Alt+K"
  portal_signal Deactivate talk
  n=$1; wait_until "the release $2" at_least lines_of probe.out "released Alt+K"
}
kill "$portal_frontend"
wait "$portal_frontend" 2>/dev/null || true
wait_until "the note of the stopped portal" has probe.out \
  "changed talk: Your desktop's shortcut service stopped, so the shortcut doesn't work until it's back."
start_portal_frontend
n=2; wait_until "the binding in the restarted portal" at_least bindings
n=2; wait_until "the note of the binding in the restarted portal" at_least lines_of probe.out "$bound"
press_and_release 2 "after the restart"

# The desktop ends the session: the note says so and the desktop may be asked again. The user
# asks, declines in the desktop's dialog, asks once more and accepts.
portal_signal EndSession
wait_until "the note of the ended session" has probe.out \
  "changed talk: Your desktop ended this shortcut's session, so the shortcut doesn't work now."
asks() { notes; has probe.out "ask talk: yes"; }
wait_until "leave to ask again" asks
portal_signal DeclineNext
kill -USR1 "$p"
wait_until "the declined binding" grep -q '^declined ' "$work/standin.out"
wait_until "the note of the refusal" has probe.out \
  "changed talk: Your desktop didn't set up this shortcut: it was declined in the desktop's dialog."
kill -USR1 "$p"
n=3; wait_until "the binding after the refusal" at_least bindings
n=3; wait_until "the note of the binding after the refusal" at_least lines_of probe.out "$bound"
press_and_release 3 "after the refusal"
[ "$(lines_of probe.out "pressed Alt+K")" = 3 ] || fail "an ended or declined session's press counted"
echo "portal shortcuts: bound, described, pressed, released, bound again after a change, after a restart of the portal, after an ended session and after a refusal"
