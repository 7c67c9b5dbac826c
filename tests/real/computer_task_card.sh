#!/bin/sh
# What an approval card shows is what runs, and a card that waits is shown, in the program as a
# user runs it: under Xvfb with openbox, with computer and data access on. A new user signs in to
# the canned agent, which has two tasks queued: their requests may come before the main view,
# still being built, listens. The first, a command that holds a NUL (which would cut
# "touch ~/ran-cut<NUL>-whole" to "touch ~/ran-cut"), is never shown: it is reported denied with
# its reason, and nothing runs. The second, a command that holds a right-to-left override, opens
# its card in the main window with the override as a marked escape (the escape's own background
# colour is in the window's picture, kept as test-artifacts/computer_task_card.png); Escape
# declines it, and nothing runs. Then the program ends, the agent queues a command whose deletion
# line stands between two runs of 80 line feeds, and the program starts again as it does at
# log-in (--hidden): the waiting command's card comes up in the main window, the deletion line in
# sight at once (read from the page through the web engine's remote inspector) and the number of
# lines under it (the picture is test-artifacts/computer_task_card_lines.png); Escape declines it,
# and nothing runs.
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${KELVO_IN_XVFB:-}" ]; then
  exec env KELVO_IN_XVFB=1 sh "$here/lib/in_xvfb.sh" 1280x1024x24 dbus-run-session \
    --config-file="$here/lib/session-bus.conf" -- sh "$0" "$build"
fi

kelvo=$build/src/kelvo
root=$(cd "$here/../.." && pwd)
artifacts=$(cd "$here/../.." && pwd)/test-artifacts
mkdir -p "$artifacts"
shot=$artifacts/computer_task_card.png
rm -f "$shot"
hosted=$(sed -n 's/^KELVO_DEFAULT_SERVER:[A-Z]*=//p' "$build/CMakeCache.txt")

. "$here/lib/private_home.sh"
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
export KELVO_DEBUG=1  # its log says when the greeting ends
. "$here/lib/window_pictures.sh"
PATH="$("$root/scripts/pages-toolchain"):$PATH"
port=$(node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); })')
export WEBKIT_INSPECTOR_HTTP_SERVER="127.0.0.1:$port"
# reported ID STATUS [ERROR]: the agent got the report of task ID with that status (and error).
reported() {
  line=$(grep "^POST /desktop/tasks/$1 " "$work/agent.out" | tail -1)
  case $line in *"\"status\":\"$2\""*) ;; *) return 1 ;; esac
  [ -z "${3:-}" ] || case $line in *"\"error\":$3"*) ;; *) return 1 ;; esac
}
main_window() { xdotool search --onlyvisible --name '^Kelvo$'; }
key() { xdotool key --clearmodifiers "$@"; }

cat >"$work/tasks.json" <<'TASKS'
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
program=$!
pids="$pids $program"
opened_by_a_second_launch
win=$(main_window)
wait_until "the greeting to end" greeting_over
xdotool windowactivate --sync "$win"
settled "the sign-in view"
sign_in_through_the_view

refusal='"This task contains a NUL character, which can'"'"'t be shown as it would run. Nothing was run."'
wait_until "the NUL command's report" grep -q '^POST /desktop/tasks/nul-1 ' "$work/agent.out"
reported nul-1 denied "$refusal" ||
  fail "the NUL command was not reported denied with its reason"
grep -q 'task nul-1 refused: ' "$log" || fail "the refusal is not in the log"

# pixels_of DARK LIGHT: the window's picture has more than 50 pixels of the colour DARK or LIGHT
# (a colour of the pages in their dark and their light look).
pixels_of() {
  snap "$work/card.ppm"
  n=0
  for colour in "$1" "$2"; do
    c=$(convert "$work/card.ppm" -fill black +opaque "$colour" -fill white -opaque "$colour" \
      -format '%[fx:round(mean*w*h)]' info:)
    n=$((n + c))
  done
  [ "$n" -gt 50 ]
}
# The next task's card, over the new user's tour: the main window, redrawn with the dialog; the
# escape of the override is drawn on its own background (the pages' --rosso-soft).
wait_until "the card with the override's escape" pixels_of '#382725' '#f9e8e3'
still "the card"
convert "$work/a.ppm" "$shot"
key Escape
wait_until "the second command's report" grep -q '^POST /desktop/tasks/rlo-1 ' "$work/agent.out"
reported rlo-1 denied || fail "the declined command was not reported denied"
# One card was asked for: the private session bus has no notification service, so each ask
# leaves its line.
[ "$(grep -c 'computer approval notification: ' "$log")" = 1 ] || fail "not one card was asked for"
ls "$HOME" | grep -q '^ran-' && fail "a command ran: $(ls "$HOME" | grep '^ran-')"

# The program ends; a command waits for it with its deletion line between two runs of blank
# lines.
kill "$program"
wait "$program" || true
mkdir "$HOME/Documents"
touch "$HOME/Documents/keep"
node -e '
  const feeds = "\n".repeat(80);
  const command = `ls ~/Documents${feeds}r${"\x27\x27"}m -rf ~/Documents${feeds}echo done`;
  const task = { id: "blank-1", kind: "run_command", args: { command }, reason: "Have a look.", created_at: 0 };
  require("fs").writeFileSync(process.argv[1], JSON.stringify([task]));
' "$work/tasks.json"

# As at log-in: no window shows until the waiting card brings the main window forward.
"$kelvo" --hidden >"$work/kelvo-hidden.out" 2>&1 &
program=$!
pids="$pids $program"
wait_until "the main window for the waiting card" main_window
win=$(main_window)
# What the card shows, read from the page: the number of lines, whether the deletion line is in
# sight (inside the command's box as it is scrolled, inside the dialog and the window, and not
# covered), and what has the focus; "none" while no card is open.
card_reading=$(cat <<'JS'
(() => {
  const box = document.querySelector(".cmodal-detail");
  if (!box) return "none";
  const needle = "r''m -rf ~/Documents";
  const walker = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
  let sight = "the deletion line is not in the card";
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const at = node.data.indexOf(needle);
    if (at < 0) continue;
    const range = document.createRange();
    range.setStart(node, at);
    range.setEnd(node, at + needle.length);
    const line = range.getBoundingClientRect();
    const inside = (o) => line.top >= o.top && line.bottom <= o.bottom && line.left >= o.left && line.right <= o.right;
    const hit = document.elementFromPoint(line.x + line.width / 2, line.y + line.height / 2);
    const seen = line.height > 0 && inside(box.getBoundingClientRect()) &&
      inside(document.querySelector(".cmodal").getBoundingClientRect()) &&
      inside({ top: 0, left: 0, bottom: innerHeight, right: innerWidth }) && (hit === box || box.contains(hit));
    sight = seen ? "the deletion line in sight" : `the deletion line out of sight at ${Math.round(line.top)} px`;
  }
  const focus = document.activeElement?.classList.contains("cmodal") ? "the dialog focused" : `${document.activeElement?.id || document.activeElement?.tagName} focused`;
  return `${document.querySelector("#cmodal-lines")?.textContent ?? "no note"} | ${sight} | ${focus}`;
})()
JS
)
card() {
  node "$root/tests/real/lib/page_eval.mjs" "$WEBKIT_INSPECTOR_HTTP_SERVER" kelvo://app/index.html \
    "$card_reading" 2>>"$work/eval.log"
}
card_open() { reading=$(card) && [ "$reading" != '"none"' ]; }
wait_until "the waiting command's card" card_open
# Drawn: each folded run has its own background (the pages' --ochre-soft).
wait_until "the waiting card in the window's picture" pixels_of '#342b22' '#f4ead8'
xdotool windowactivate --sync "$win"
still "the waiting card"
convert "$work/a.ppm" "$artifacts/computer_task_card_lines.png"
reading=$(card)
[ "$reading" = '"161 lines | the deletion line in sight | the dialog focused"' ] ||
  fail "the waiting card reads $reading"
key Escape
wait_until "the waiting command's report" grep -q '^POST /desktop/tasks/blank-1 ' "$work/agent.out"
reported blank-1 denied || fail "the declined waiting command was not reported denied"
[ -e "$HOME/Documents/keep" ] || fail "the declined command ran"
echo "computer task card: a NUL command was refused unshown, an override shown as its escape, a"
echo "card that waited at sign-in and at start shown, its deletion line in sight between folded runs"
