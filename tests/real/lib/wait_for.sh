# Sourced by the real-component scripts.
# wait_for FILE PATTERN: waits up to 10 s for a line matching PATTERN in FILE.
wait_for() {
  i=0
  until grep -q "$2" "$1"; do
    i=$((i + 1))
    if [ $i -gt 200 ]; then echo "timed out waiting for \"$2\" in $1:"; cat "$1"; exit 1; fi
    sleep 0.05
  done
}

# wait_until WHAT COMMAND...: runs COMMAND every 0.1 s until it succeeds, at most 30 s; then
# calls the script's own `fail` with what it waited for.
wait_until() {
  what=$1; shift
  i=0
  until "$@" >/dev/null 2>&1; do
    i=$((i + 1))
    [ "$i" -le 300 ] || fail "timed out waiting for $what"
    sleep 0.1
  done
}

# start_window_manager: openbox in the background, its pid added to $pids, once it has taken
# the screen.
start_window_manager() {
  openbox >/dev/null 2>&1 &
  pids="${pids:-} $!"
  wait_until "the window manager" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'
}

# start_canned_agent BUILD OUT: the canned agent on a free loopback port, printing to OUT, its
# pid in $agent and added to $pids; sets $server to its address once it serves.
start_canned_agent() {
  "$1/tests/kelvo-agent-server" --port 0 >"$2" 2>&1 &
  agent=$!
  pids="${pids:-} $agent"
  wait_until "the canned agent" grep -q '^Canned agent on http://127.0.0.1:' "$2"
  server=$(sed -n 's/^Canned agent on \(http:[^ ]*\) .*/\1/p' "$2")
}

# start_keyring OUT: gnome-keyring's Secret Service on the session bus, unlocked, printing to
# OUT, its pid added to $pids; returns once it owns its name.
start_keyring() {
  printf pw | gnome-keyring-daemon --foreground --unlock --components=secrets >"$1" 2>&1 &
  pids="${pids:-} $!"
  wait_until "the keyring" gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetNameOwner org.freedesktop.secrets
}
