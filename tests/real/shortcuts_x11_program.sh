#!/bin/sh
# The program's shortcuts on a real X server (Xvfb with openbox), signed in to the canned agent,
# while another program holds the talk shortcut: the settings sheet says why the talk shortcut
# doesn't work, the main view names it nowhere, and the meeting shortcut is bound all the same:
# Ctrl+Shift+M asks to start the meeting notes. After the keyboard map changes to another
# layout (setxkbmap fr, where M is on another key), the meeting shortcut has moved with M: its
# new key asks again, and the key where M was is free for other programs. The pages are looked
# at through the web engine's remote inspector on a loopback port.
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ -z "${KELVO_IN_XVFB:-}" ]; then
  exec env KELVO_IN_XVFB=1 sh "$here/lib/in_xvfb.sh" 1280x1024x24 dbus-run-session \
    --config-file="$here/lib/session-bus.conf" -- sh "$0" "$build"
fi
kelvo=$build/src/kelvo
probe=$build/tests/real/kelvo_shortcuts_probe

. "$here/lib/private_home.sh"
log=$XDG_STATE_HOME/com.halvern.kelvo/logs/kelvo.log
pids=""
. "$here/lib/daemon_logs.sh"
on_exit 'for p in $pids; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"'
fail() {
  echo "FAIL: $*" >&2
  echo "--- holder:" >&2; cat "$work/holder.out" >&2 || true
  echo "--- program:" >&2; cat "$work/kelvo.out" >&2 || true
  echo "--- log:" >&2; cat "$log" >&2 || true
  echo "--- page:" >&2; cat "$work/eval.log" >&2 || true
  exit 1
}
. "$here/lib/wait_for.sh"
export KELVO_DEBUG=1  # its log says when the greeting ends
PATH="$("$root/scripts/pages-toolchain"):$PATH"
port=$(node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); })')
export WEBKIT_INSPECTOR_HTTP_SERVER="127.0.0.1:$port"
# page EXPRESSION: its value in the main window's page, as JSON.
page() {
  node "$root/tests/real/lib/page_eval.mjs" "$WEBKIT_INSPECTOR_HTTP_SERVER" kelvo://app/index.html "$1" 2>>"$work/eval.log"
}
page_is() { [ "$(page "$1")" = "$2" ]; }
main_window() { xdotool search --onlyvisible --name '^Kelvo$'; }
# held_elsewhere SHORTCUT: another program asking for SHORTCUT is refused (the program holds it).
# The answer file is emptied before the asker starts: the shell opens it for the asker only once
# the asker's process runs, and meanwhile the wait would read the last asker's answer.
held_elsewhere() {
  : >"$work/asker.out"
  timeout 30 "$probe" "$1" >>"$work/asker.out" 2>&1 &
  asker=$!
  wait_until "the asking program" grep -q "^registered \|^error " "$work/asker.out"
  kill "$asker" 2>/dev/null || true
  wait "$asker" 2>/dev/null || true
  grep -q "is grabbed by another program$" "$work/asker.out"
}
# asked_to_record: Ctrl+Shift+M was pressed: the box that asks to start the meeting notes shows;
# Return answers No (the default button has the focus) and the box goes.
consent_box() { xdotool search --onlyvisible --name '^Start meeting recording\?$'; }
focused() { [ "$(xdotool getwindowfocus)" = "$1" ]; }
asked_to_record() {
  wait_until "the box asking to record ($1)" consent_box
  box=$(consent_box | tail -n 1)
  xdotool windowactivate --sync "$box" 2>/dev/null || xdotool windowfocus --sync "$box"
  wait_until "the focus on the box ($1)" focused "$box"
  xdotool key --clearmodifiers Return
  wait_until "the box to go ($1)" sh -c '! xdotool search --onlyvisible --name "^Start meeting recording\?$"'
}

start_canned_agent "$build" "$work/agent.out"
start_keyring "$work/keyring.out"
signed_in_earlier
start_window_manager

# Another program holds the talk shortcut.
"$probe" CommandOrControl+Shift+Space >"$work/holder.out" 2>&1 &
holder=$!
pids="$pids $holder"
wait_until "the other program's grab" grep -qx "registered Control+Shift+Space" "$work/holder.out"

"$kelvo" >"$work/kelvo.out" 2>&1 &
pids="$pids $!"
wait_until "the main window" main_window
wait_until "the greeting to end" greeting_over
wait_until "the main view" grep -qxF "GET /desktop/config" "$work/agent.out"

# The main view names the meeting shortcut, which works, and not the talk shortcut.
wait_until "the meeting shortcut in the notes button's tooltip" \
  page_is 'document.getElementById("notes")?.title' '"Take meeting notes (Ctrl+Shift+M)"'
talk_hint='(() => { const p = document.getElementById("talkkey")?.closest("p"); return p && !p.hidden ? p.textContent : null; })()'
page_is "$talk_hint" null || fail "the main view says $(page "$talk_hint") though another program holds it"
# The settings sheet says why the talk shortcut doesn't work.
page 'document.getElementById("gear").click()' >/dev/null
talk_note='(() => { const n = document.getElementById("hotkey-note"); return n && !n.hidden ? n.textContent : null; })()'
held_note='"This shortcut doesn'"'"'t work: Control+Shift+Space is grabbed by another program."'
wait_until "the talk shortcut's note in the settings sheet" page_is "$talk_note" "$held_note"

xdotool key ctrl+shift+m
asked_to_record "Ctrl+Shift+M"
held_elsewhere Control+Shift+M || fail "another program could take Ctrl+Shift+M: $(cat "$work/asker.out")"

# Another layout: M moves to the key of ; and the key where M was gives a comma.
setxkbmap fr
wait_until "the meeting shortcut grabbed again on the new keyboard map" \
  grep -q "the keyboard map changed: Control+Shift+M is grabbed on key [0-9]* now" "$log"
held_elsewhere Control+Shift+Comma && fail "the program still holds the key where M was"
held_elsewhere Control+Shift+M || fail "another program could take Ctrl+Shift+M on the new keyboard map"
xdotool key ctrl+shift+m
asked_to_record "Ctrl+Shift+M on the new keyboard map"

# The sheet offers to ask again; asked while the other program still holds the keys, it still
# says why the shortcut doesn't work.
ask_button='(() => { const b = document.getElementById("hotkey-ask"); return b && !b.hidden; })()'
wait_until "the sheet's offer to ask again" page_is "$ask_button" true
page 'document.getElementById("hotkey-ask").click()' >/dev/null
sheet_error='(() => { const e = document.getElementById("sheet-error"); return e && !e.hidden ? e.textContent : null; })()'
wait_until "the answer to asking again" page_is "$sheet_error" \
  '"Couldn'"'"'t use that shortcut (another app may own it): Control+Shift+Space is grabbed by another program"'
page_is "$talk_note" "$held_note" || fail "asked again, the sheet says $(page "$talk_note")"
# The other program lets the keys go: without a change of the keyboard map the program takes
# them, the sheet's note and offer go, and the main view names the talk shortcut again.
kill "$holder"
wait "$holder" 2>/dev/null || true
wait_until "the talk shortcut taken once free" grep -q "Control+Shift+Space is free again and grabbed now" "$log"
wait_until "the sheet's note to go" page_is "$talk_note" null
page_is "$ask_button" false || fail "the sheet still offers to ask again"
page 'document.getElementById("sheet-close").click()' >/dev/null
wait_until "the talk shortcut named in the main view" page_is "$talk_hint" '"Ctrl+Shift+Space to talk"'
held_elsewhere Control+Shift+Space || fail "another program could take Ctrl+Shift+Space: $(cat "$work/asker.out")"
echo "x11 program shortcuts: a held talk shortcut told and named nowhere, the meeting shortcut bound and moved with the keyboard map, the talk shortcut taken once the other program let it go"
