#!/bin/sh
# Global shortcuts through the real desktop portal front end, with a stand-in desktop back end
# on a private session bus: the shortcuts are bound with their purposes and preferred triggers,
# the desktop's description of each trigger becomes its note, Activated and Deactivated are a
# press and a release, a change of the shortcuts closes the session and binds the new set in a
# new one (the old session's signals no longer count); the portal restarted under the running
# program binds them again; a session the desktop ends, and a binding the user declines, are
# told and may be asked again; without the portal, the note says so, and a portal started
# later binds them; a binding the desktop never answers may be asked again after a while (the
# probe's while, ended by the script); a portal that the bus starts on demand but that answers
# only after the program's call has timed out binds them too.
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${KELVO_IN_BUS:-}" ]; then
  # The private bus starts what its folder of services names (none, until the script puts one).
  bus=$(mktemp -d)
  mkdir "$bus/services"
  sed "s|</busconfig>|  <servicedir>$bus/services</servicedir>\n</busconfig>|" \
    "$here/lib/session-bus.conf" >"$bus/bus.conf"
  exec env KELVO_IN_BUS=1 KELVO_BUS_DIR="$bus" dbus-run-session --config-file="$bus/bus.conf" -- \
    sh "$0" "$build"
fi
probe=$build/tests/real/kelvo_portal_shortcuts_probe
work=$(mktemp -d)
pids=""
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work" "$KELVO_BUS_DIR"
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
# The portal starts after the program: the shortcuts are bound, and the note says so as it comes.
start_shortcuts_portal "$build"
wait_until "the binding in the portal started later" grep -q "^bound .* talk=CTRL+SHIFT+space$" "$work/standin.out"
wait_until "the note of the portal started later" has probe.out \
  "changed talk: Your desktop runs this shortcut with Test CTRL+SHIFT+space."
kill "$p"

# The desktop never answers a binding: after a while the user may ask again, and asking binds.
portal_signal HoldNext
"$probe" Control+Shift+Space -- Control+Shift+Space >"$work/probe.out" 2>&1 &
p=$!
pids="$pids $p"
wait_until "the binding held" grep -q "^held " "$work/standin.out"
wait_until "the probe's wait for an answer" has probe.out waiting
notes
wait_until "the note of the held binding" has probe.out "ask talk: no"
has probe.out "note talk: Your desktop hasn't confirmed this shortcut yet." || fail "the held binding's note"
kill -HUP "$p"
asks_again() { notes; has probe.out "ask talk: yes"; }
wait_until "leave to ask again after a while without an answer" asks_again
kill -USR1 "$p"
n=2; wait_until "the binding asked again" at_least grep -c "^bound .* talk=CTRL+SHIFT+space$" "$work/standin.out"
wait_until "the note of the binding asked again" has probe.out \
  "changed talk: Your desktop runs this shortcut with Test CTRL+SHIFT+space."
kill "$p"
"$probe" CommandOrControl+Shift+Space CommandOrControl+Shift+M -- Alt+K >"$work/probe.out" 2>&1 &
p=$!
pids="$pids $p"
wait_until "the probe" has probe.out "registered CommandOrControl+Shift+M"
wait_until "the binding" grep -q " talk=CTRL+SHIFT+space meeting=CTRL+SHIFT+m$" "$work/standin.out"
first=$(sed -n 's/^session //p' "$work/standin.out" | tail -n 1)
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
kill "$p"

# At log-in the bus starts the portal on demand, and it answers only after the program's call
# for its version has timed out (the program's own time-out, once): the note says there is no
# portal, and once it answers, the shortcuts are bound.
kill "$portal_frontend"
wait "$portal_frontend" 2>/dev/null || true
mkfifo "$work/gate"
printf '%s\n' "read go <\"$work/gate\"" \
  "exec env XDG_DESKTOP_PORTAL_DIR=\"$work/portals\" XDG_CURRENT_DESKTOP=kelvotest /usr/libexec/xdg-desktop-portal --verbose >>\"$work/portal.out\" 2>&1" \
  >"$work/late_portal.sh"
printf '[D-BUS Service]\nName=org.freedesktop.portal.Desktop\nExec=/bin/sh %s\n' "$work/late_portal.sh" \
  >"$KELVO_BUS_DIR/services/org.freedesktop.portal.Desktop.service"
both=" talk=CTRL+SHIFT+space meeting=CTRL+SHIFT+m$"
late=$(($(grep -c "$both" "$work/standin.out" || true) + 1))
"$probe" CommandOrControl+Shift+Space CommandOrControl+Shift+M >"$work/probe.out" 2>&1 &
p=$!
pids="$pids $p"
missing="changed talk: This desktop doesn't let apps use global shortcuts, so Kelvo's shortcuts don't work here. Talk with the mic button or the tray menu instead."
i=0
until has probe.out "$missing"; do
  i=$((i + 1))
  [ "$i" -le 300 ] || fail "timed out waiting for the note of the portal that doesn't answer"
  sleep 0.1
done
echo go >"$work/gate"
n=$late; wait_until "the binding in the late portal" at_least grep -c "$both" "$work/standin.out"
wait_until "the note of the late portal" has probe.out \
  "changed talk: Your desktop runs this shortcut with Test CTRL+SHIFT+space."
late_pid=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.portal.Desktop | sed 's/[^0-9]//g')
pids="$pids $late_pid"
echo "portal shortcuts: bound, described, pressed, released, bound again after a change, after a restart of the portal, after an ended session and after a refusal; a portal started later and one that answers late bind them; a binding never answered may be asked again"
