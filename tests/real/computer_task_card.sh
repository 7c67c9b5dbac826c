#!/bin/sh
# What an approval card shows is what runs, in the program as a user runs it: under Xvfb with
# openbox, signed in to the canned agent with computer and data access on, the agent hands out a
# command that holds a NUL (which would cut "touch ~/ran-cut<NUL>-whole" to "touch ~/ran-cut")
# and then one that holds a right-to-left override. The first is never shown: it is reported
# denied with its reason, and nothing runs. The second opens its card in the main window with the
# override as a marked escape (the escape's own background colour is in the window's picture,
# kept as test-artifacts/computer_task_card.png); Escape declines it, and nothing runs.
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${KELVO_IN_XVFB:-}" ]; then
  exec env KELVO_IN_XVFB=1 sh "$here/lib/in_xvfb.sh" 1280x1024x24 dbus-run-session \
    --config-file="$here/lib/session-bus.conf" -- sh "$0" "$build"
fi

kelvo=$build/src/kelvo
artifacts=$(cd "$here/../.." && pwd)/test-artifacts
mkdir -p "$artifacts"
shot=$artifacts/computer_task_card.png
rm -f "$shot"
hosted=$(sed -n 's/^KELVO_DEFAULT_SERVER:[A-Z]*=//p' "$build/CMakeCache.txt")

work=$(mktemp -d)
mkdir -m 700 "$work/run"
export HOME="$work" XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" \
  XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_STATE_HOME="$work/state"
log=$XDG_STATE_HOME/com.halvern.kelvo/logs/kelvo.log
pids=""
. "$here/lib/daemon_logs.sh"
on_exit 'for p in $pids; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true'
fail() {
  echo "FAIL: $*" >&2
  [ -z "${win:-}" ] || import -window "$win" "$artifacts/computer_task_card_failure.png" || true
  echo "--- agent:" >&2; cat "$work/agent.out" >&2 || true
  echo "--- log:" >&2; cat "$log" >&2 || true
  exit 1
}
. "$here/lib/wait_for.sh"
. "$here/lib/window_pictures.sh"
# reported ID STATUS [ERROR]: the agent got the report of task ID with that status (and error).
reported() {
  line=$(grep "^POST /desktop/tasks/$1 " "$work/agent.out" | tail -1)
  case $line in *"\"status\":\"$2\""*) ;; *) return 1 ;; esac
  [ -z "${3:-}" ] || case $line in *"\"error\":$3"*) ;; *) return 1 ;; esac
}
main_window() { xdotool search --onlyvisible --name '^Kelvo$'; }
splash_gone() { ! xdotool search --onlyvisible --name '^Hello from Kelvo$'; }
key() { xdotool key --clearmodifiers "$@"; }

cat >"$work/tasks.next" <<'TASKS'
[
  {"id": "nul-1", "kind": "run_command", "args": {"command": "touch ~/ran-cut\u0000-whole"},
   "reason": "Mark the spot.", "created_at": 0},
  {"id": "rlo-1", "kind": "run_command", "args": {"command": "touch ~/ran-\u202etxt.exe"},
   "reason": "Mark the spot.", "created_at": 0}
]
TASKS
start_canned_agent "$build" "$work/agent.out" "$work/tasks.json"
start_keyring "$work/keyring.out"
start_window_manager
still_window_settings
# The user allowed computer and data access earlier.
mkdir -p -m 700 "$XDG_DATA_HOME/com.halvern.kelvo"
printf '{"computer_access":true,"data_access":true}' >"$XDG_DATA_HOME/com.halvern.kelvo/state.json"

"$kelvo" >"$work/kelvo.out" 2>&1 &
pids="$pids $!"
wait_until "the program to listen" test -S "$XDG_RUNTIME_DIR/com.halvern.kelvo.sock"
timeout 60 "$kelvo" || fail "the second launch failed"
wait_until "the main window" main_window
win=$(main_window)
wait_until "the splash to go" splash_gone
xdotool windowactivate --sync "$win"
settled "the sign-in view"
cp "$work/a.ppm" "$work/signin.ppm"
sign_in_through_the_view
# A new user's tour opens over the main view; Escape leaves it. Then the agent has its tasks
# (events that come while the main view is still being built are not waited for).
redrawn "$work/signin.ppm" "the main view with the guide's tour"
cp "$work/a.ppm" "$work/tour.ppm"
key Escape
redrawn "$work/tour.ppm" "the tour to close"
mv "$work/tasks.next" "$work/tasks.json"

refusal='"This task contains a NUL character, which can'"'"'t be shown as it would run. Nothing was run."'
wait_until "the NUL command's report" grep -q '^POST /desktop/tasks/nul-1 ' "$work/agent.out"
reported nul-1 denied "$refusal" ||
  fail "the NUL command was not reported denied with its reason"
grep -q 'task nul-1 refused: ' "$log" || fail "the refusal is not in the log"

# The next task's card: the main window, redrawn with the dialog; the escape of the override is
# drawn on its own background (the pages' --rosso-soft, dark #382725 or light #f9e8e3).
escape_pixels() {
  snap "$work/card.ppm"
  n=0
  for colour in '#382725' '#f9e8e3'; do
    c=$(convert "$work/card.ppm" -fill black +opaque "$colour" -fill white -opaque "$colour" \
      -format '%[fx:round(mean*w*h)]' info:)
    n=$((n + c))
  done
  [ "$n" -gt 50 ]
}
wait_until "the card with the override's escape" escape_pixels
still "the card"
convert "$work/a.ppm" "$shot"
key Escape
wait_until "the second command's report" grep -q '^POST /desktop/tasks/rlo-1 ' "$work/agent.out"
reported rlo-1 denied || fail "the declined command was not reported denied"
# One card was asked for: the private session bus has no notification service, so each ask
# leaves its line.
[ "$(grep -c 'computer approval notification: ' "$log")" = 1 ] || fail "not one card was asked for"
ls "$HOME" | grep -q '^ran-' && fail "a command ran: $(ls "$HOME" | grep '^ran-')"
echo "computer task card: a NUL command was refused unshown, an override shown as its escape"
