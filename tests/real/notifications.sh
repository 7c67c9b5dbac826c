#!/bin/sh
# Desktop notifications through libnotify on a private session bus: the body is escaped where
# the notification service reads markup and passed as it is where it doesn't; the title is
# always plain text.
set -eu
probe=$(cd "$1" && pwd)/tests/real/kelvo_notifications_probe
lib=$(cd "$(dirname "$0")" && pwd)/lib
. "$lib/daemon_logs.sh"
work=$(mktemp -d)
on_exit 'rm -rf "$work"'
# The notification service's record of what it was sent.
daemon_log "$work/out"
export HOME="$work"

run() {  # run CAPS EXPECTED: one notification against a server with CAPS
  dbus-run-session -- sh -c '
    . "$1/wait_for.sh"
    "$2" serve $3 >"$4/out" &
    server=$!
    i=0
    until gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.freedesktop.Notifications | grep -q true; do
      i=$((i + 1)); [ $i -gt 600 ] && { echo "no notification server"; exit 1; }; sleep 0.05
    done
    "$2" show "News & <b>views</b>" "1 < 2 & <a href=\"x\">link</a>"
    wait_for "$4/out" "^notify "
    kill $server
  ' sh "$lib" "$probe" "$1" "$work"
  grep -qxF "$2" "$work/out" || { echo "expected: $2"; echo "got:"; cat "$work/out"; exit 1; }
}

run markup 'notify News & <b>views</b>|1 &lt; 2 &amp; &lt;a href=&quot;x&quot;&gt;link&lt;/a&gt;'
run plain 'notify News & <b>views</b>|1 < 2 & <a href="x">link</a>'

# No notification service: a clear error, no crash.
DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" "$probe" show "t" "b" 2>"$work/err" && exit 1
grep -q "^show: " "$work/err"
