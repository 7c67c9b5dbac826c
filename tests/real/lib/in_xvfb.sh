#!/bin/sh
# in_xvfb.sh SCREEN COMMAND...: runs COMMAND under a private Xvfb (one screen of SCREEN, e.g.
# 1280x1024x24) with DISPLAY set, and ends the server after it; returns COMMAND's status. The
# server picks a free display number itself (-displayfd) and says it once it accepts clients,
# so that X servers started at the same moment, by this machine's other test runs too, never
# take the same display (as `xvfb-run -a`, which looks for a free number first, can). Only
# clients with its cookie may connect. The server never resets: by default it does so each time
# its last client leaves, and a client that connects during the reset (the next start of a
# program a test has just stopped) is refused.
set -eu
. "$(dirname "$0")/daemon_logs.sh"
screen=$1
shift
dir=$(mktemp -d)
daemon_log "$dir/xvfb.log"
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
# The server takes every cookie of its file, whatever display an entry names.
touch "$dir/auth"
xauth -q -f "$dir/auth" add :0 . "$cookie"
Xvfb -displayfd 3 -auth "$dir/auth" -screen 0 "$screen" -nolisten tcp -noreset 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
server=$!
i=0
until grep -q '^[0-9]' "$dir/display"; do
  if ! kill -0 "$server" 2>/dev/null || [ "$i" -ge 1800 ]; then
    echo "in_xvfb.sh: Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    kill "$server" 2>/dev/null || true
    rm -rf "$dir"
    exit 1
  fi
  i=$((i + 1))
  sleep 0.05
done
DISPLAY=:$(head -n 1 "$dir/display")
xauth -q -f "$dir/auth" add "$DISPLAY" . "$cookie"
XAUTHORITY=$dir/auth
export DISPLAY XAUTHORITY
code=0
"$@" || code=$?
[ "$code" -eq 0 ] || show_daemon_logs
kill "$server" 2>/dev/null || true
wait "$server" 2>/dev/null || true
rm -rf "$dir"
exit "$code"
