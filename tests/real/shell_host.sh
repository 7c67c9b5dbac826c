#!/bin/sh
# The GTK shell host under Xvfb with openbox: kelvo_shell_probe runs the three windows of the
# program on its probe pages, whose checks (commands, bytes, errors, events, policy, navigation,
# another origin) it prints; this script checks the windows against their definitions with
# xwininfo/xprop, that a second launch shows the main window of the first and exits, that a
# destroyed window is gone with its web view, the main window's context menus and that no download
# starts.
set -eu
build=$(cd "$1" && pwd)
if [ -z "${KELVO_IN_XVFB:-}" ]; then
  exec env KELVO_IN_XVFB=1 sh "$(dirname "$0")/lib/in_xvfb.sh" 1280x1024x24 sh "$0" "$build"
fi

probe=$build/tests/kelvo_shell_probe
work=$(mktemp -d)
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" HOME="$work"
pids=""
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
. "$(dirname "$0")/lib/daemon_logs.sh"
on_exit cleanup
fail() {
  echo "FAIL: $*" >&2
  echo "--- probe output" >&2; cat "$work/out" >&2 || true
  echo "--- probe errors" >&2; tail -n 30 "$work/err" >&2 || true
  exit 1
}

. "$(dirname "$0")/lib/wait_for.sh"
printed() { grep -q "$1" "$work/out"; }
xid() { awk -v l="$1" '$1 == "XID" && $2 == l { print $3 }' "$work/out"; }
map_state() { xwininfo -id "$(xid "$1")" | awk -F': ' '/Map State/ { print $2 }'; }
is_mapped() { [ "$(map_state "$1")" = IsViewable ]; }
wm_state_has() { xprop -id "$(xid "$1")" _NET_WM_STATE | grep -q "$2"; }
# The decorations field of _MOTIF_WM_HINTS (flags, functions, decorations, ...); "none" if unset.
decorations() {
  xprop -id "$(xid "$1")" _MOTIF_WM_HINTS | awk -F' = ' 'NF > 1 { split($2, f, ", "); print f[3]; next } { print "none" }'
}
hints_have() { xprop -id "$(xid "$1")" WM_NORMAL_HINTS | grep -q "$2"; }

start_window_manager

"$probe" >"$work/out" 2>"$work/err" &
probe_pid=$!
pids="$pids $probe_pid"
wait_until "the windows" sh -c "[ \$(grep -c '^XID' '$work/out') -eq 3 ]"

# Main and splash start hidden (the overlay too: its definition is not visible).
for label in main overlay splash; do
  [ "$(map_state "$label")" = IsUnMapped ] || fail "$label is shown at start"
done

wait_until "the page checks" printed '^SHOWN'
if grep -q '^FAIL' "$work/out"; then fail "page checks failed"; fi
for check in echo error bytes storage async dropped thrown event-name unknown events; do
  for label in main overlay splash; do
    printed "^PASS $label $check\$" || fail "no $check check from $label"
  done
done
for check in inline fetch stylesheet new-window nav-http nav-file no-remote-request; do
  printed "^PASS main $check\$" || fail "no $check check from main"
done
printed '^PASS overlay foreign-origin$' || fail "no foreign-origin check"
# The three views are related: they share one web process.
web_processes=$(ps -o comm= --ppid "$probe_pid" | grep -c '^WebKitWebProces' || true)
[ "$web_processes" -eq 1 ] || fail "$web_processes web processes"

# The overlay and the splash, as their definitions say.
wait_until "the overlay and splash shown" sh -c "
  xwininfo -id $(xid overlay) | grep -q IsViewable && xwininfo -id $(xid splash) | grep -q IsViewable"
xwininfo -id "$(xid overlay)" | grep -q 'Depth: 32' || fail "the overlay has no 32-bit visual"
xwininfo -id "$(xid splash)" | grep -q 'Depth: 24' || fail "the splash is not opaque"
for label in overlay splash; do
  wm_state_has "$label" _NET_WM_STATE_ABOVE || fail "$label is not kept above"
  wm_state_has "$label" _NET_WM_STATE_SKIP_TASKBAR || fail "$label is in the taskbar"
  [ "$(decorations "$label")" = 0x0 ] || fail "$label is decorated"
done
hints_have overlay "minimum size: 150 by 150" || fail "overlay size"
# Without a compositing manager (openbox here) the round overlay is cut to its circle, for drawing
# and for clicks, instead of showing its clear corners black (one rectangle is no shape at all).
wait_until "the overlay cut to its circle" printed '^SHAPE overlay [0-9]*[0-9][0-9] [0-9]*[0-9][0-9] composited 0$' 
# Neither asks for the focus when shown (a user time of 0 tells the window manager so).
for label in overlay splash; do
  xprop -id "$(xid "$label")" _NET_WM_USER_TIME | grep -q '= 0$' || fail "$label takes the focus"
done
hints_have overlay 'maximum size: 150 by 150' || fail "the overlay is resizable"
hints_have splash 'maximum size: 360 by 410' || fail "the splash is resizable"
# Centred on the 1280x1024 screen, within the frame's few pixels.
centred() {
  xwininfo -id "$(xid "$1")" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF }
    END { dx = x + w / 2 - 640; dy = y + h / 2 - 512; exit !(dx * dx < 900 && dy * dy < 900) }'
}
centred splash || fail "the splash is not centred"
icon_size() { xprop -id "$(xid "$1")" _NET_WM_ICON | grep -o -m 1 'Icon ([0-9]* x [0-9]*)'; }
[ "$(icon_size overlay)" = "Icon (32 x 32)" ] || fail "the overlay has no default icon"
[ "$(icon_size splash)" = "Icon (16 x 16)" ] || fail "the splash icon was not set"

# A second launch shows the main window of the first and ends at once with 0.
timeout 60 "$probe" --from-second-launch || fail "the second launch failed"
wait_until "the second launch reported" printed '^SECOND-INSTANCE 1$'
wait_until "the main window shown" is_mapped main
hints_have main 'minimum size: 360 by 480' || fail "main has no minimum size"
centred main || fail "main is not centred"
xwininfo -id "$(xid main)" | grep -q 'Width: 440' || fail "main is not 440 wide"
if wm_state_has main _NET_WM_STATE_ABOVE; then fail "main is kept above"; fi
if wm_state_has main _NET_WM_STATE_SKIP_TASKBAR; then fail "main skips the taskbar"; fi
[ "$(decorations main)" != 0x0 ] || fail "main is undecorated"
xwininfo -id "$(xid main)" | grep -q 'Depth: 24' || fail "main is not opaque"

# Covered by a window over the whole screen, which the X server without a compositing manager
# reports, the main page is told its window is covered and stays visible; uncovered, it is told
# so, never having been hidden.
last_visibility() { grep '^VISIBILITY main ' "$work/out" | tail -n 1 | cut -d' ' -f3-; }
visibility_is() { [ "$(last_visibility)" = "$1" ]; }
shown_now() { last_visibility | grep -q '^visible '; }
wait_until "the main page visible" shown_now
hidden_before=$(grep -c '^VISIBILITY main hidden' "$work/out" || true)
timeout 60 "$probe" --cover || fail "the covering launch failed"
wait_until "the covered main page told so" visibility_is "covered visible"
timeout 60 "$probe" --uncover || fail "the uncovering launch failed"
wait_until "the uncovered main page told so" visibility_is "uncovered visible"
[ "$(grep -c '^VISIBILITY main hidden' "$work/out" || true)" = "$hidden_before" ] ||
  fail "the covered main page was hidden"

# Destroying the splash destroys its window and its web view; the other two views keep the one
# web process.
splash_xid=$(xid splash)
timeout 60 "$probe" --destroy-splash || fail "the destroying launch failed"
wait_until "the splash's web view freed" printed '^VIEW-FREED splash$'
for check in destroyed destroyed-once; do
  printed "^PASS splash $check\$" || fail "no $check check of the splash"
done
if xwininfo -id "$splash_xid" >/dev/null 2>&1; then fail "the splash window still exists"; fi
if xdotool search --name '^Hello from Kelvo$'; then fail "a window with the splash's title exists"; fi
web_processes=$(ps -o comm= --ppid "$probe_pid" | grep -c '^WebKitWebProces' || true)
[ "$web_processes" -eq 1 ] || fail "$web_processes web processes after the splash went"

# Right clicks in the main window on the probe page's selected text, page background, link and
# text field (probe.js places them): copying and editing only, and no menu on the page itself.
right_click() {
  xdotool mousemove --window "$(xid main)" "$1" "$2" click 3
  sleep 0.2
  printed "^DEFAULT-MENU $3 "
}
wait_until "a menu on the selected text" right_click 20 20 selection
wait_until "a menu on the page" right_click 20 200 document
wait_until "a menu on the link" right_click 20 60 link
wait_until "a menu in the text field" right_click 20 100 editable
printed '^DEFAULT-MENU link .*download-link-to-disk' || fail "WebKit offered no download on the link"
printed '^MENU selection copy$' || fail "selected text: $(grep '^MENU selection' "$work/out")"
printed '^MENU link copy-link-to-clipboard$' || fail "link: $(grep '^MENU link' "$work/out")"
printed '^MENU editable cut,copy,paste,select-all$' ||
  fail "text field: $(grep '^MENU editable' "$work/out")"
if printed '^MENU document'; then fail "a menu on the page: $(grep '^MENU document' "$work/out")"; fi

# No download: neither one of our files that no window can show nor a download started as the
# link's "Download Linked File" starts it; nothing is written.
timeout 60 "$probe" --downloads || fail "the downloading launch failed"
wait_until "the download checks" printed '^DOWNLOADS done$'
for check in "overlay unshowable-response" "main download-cancelled" "main no-download-started"; do
  printed "^PASS $check\$" || fail "no $check check"
done
written=$(find "$work" -name 'probe-download*')
[ -z "$written" ] || fail "a download was written: $written"

# A restart runs the same program again in the same process, which takes the lock anew.
timeout 60 "$probe" --restart || fail "the restarting launch failed"
wait_until "the restarted probe" sh -c "[ \$(grep -c '^SHOWN' '$work/out') -eq 2 ]"
kill -0 "$probe_pid" || fail "the restart ended the process"
if grep -q '^FAIL' "$work/out"; then fail "page checks failed after the restart"; fi

# Quit through a second launch; the first ends with 0 when every check passed.
timeout 60 "$probe" --quit || fail "the quitting launch failed"
code=0
wait "$probe_pid" || code=$?
pids=${pids% *}
[ "$code" -eq 0 ] || fail "the probe ended with $code"
echo "shell host: all checks passed"
