# Sourced by the real-component scripts: what the daemons a script started (sound servers,
# keyring, window manager, canned agent, ...) wrote, shown when the script fails, however it
# fails: its own `fail`, a command under `set -e`, a time-out.
daemon_logs=${daemon_logs:-}

# daemon_log FILE...: FILE is where a daemon this script started writes.
daemon_log() { daemon_logs="$daemon_logs $*"; }

# show_daemon_logs: the end of each daemon's log, on standard error.
show_daemon_logs() {
  for log in $daemon_logs; do
    [ -s "$log" ] || continue
    echo "--- $(basename "$log") (its last 40 lines):" >&2
    tail -n 40 "$log" >&2
  done
}

# on_exit COMMANDS: COMMANDS (the script's clean-up) run when the script ends; when it ends
# with a failure, the daemons' logs are shown first (the clean-up may remove them).
on_exit() {
  # shellcheck disable=SC2064 # COMMANDS as they are now
  trap "status=\$?; [ \$status -eq 0 ] || show_daemon_logs; $1; exit \$status" EXIT
}
