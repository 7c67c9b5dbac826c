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
