#!/bin/sh
# The program end to end, driven as a user would under Xvfb with openbox: the canned agent on
# a free loopback port, gnome-keyring unlocked in a private D-Bus session, the program with its
# folders in a temporary home. A second launch shows the main window; the user signs in to the
# canned agent's address, leaves the guide's tour that opens for a new user, sends a message and
# sees the streamed reply; then opens the settings sheet and clicks "Sign out". Each step is
# checked from outside: the requests the agent served, state.json and the keyring. The tour is
# kept as test-artifacts/program_e2e_guide.png, the window with the reply as
# program_e2e_reply.png, the settings sheet as program_e2e_settings.png and the signed-out window
# as program_e2e_signed_out.png.
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${KELVO_IN_XVFB:-}" ]; then
  # A private session bus without on-demand services; the keyring is started by hand inside.
  exec env KELVO_IN_XVFB=1 sh "$here/lib/in_xvfb.sh" 1280x1024x24 dbus-run-session \
    --config-file="$here/lib/session-bus.conf" -- sh "$0" "$build"
fi

kelvo=$build/src/kelvo
artifacts=$(cd "$here/../.." && pwd)/test-artifacts
mkdir -p "$artifacts"
shot=$artifacts/program_e2e_reply.png
guide_shot=$artifacts/program_e2e_guide.png
settings_shot=$artifacts/program_e2e_settings.png
signed_out_shot=$artifacts/program_e2e_signed_out.png
rm -f "$shot" "$guide_shot" "$settings_shot" "$signed_out_shot" "$artifacts/program_e2e_failure.png"
# With a hosted default (a build setting) the own-server fold of the sign-in view starts closed.
hosted=$(sed -n 's/^KELVO_DEFAULT_SERVER:[A-Z]*=//p' "$build/CMakeCache.txt")

. "$here/lib/private_home.sh"
state=$XDG_DATA_HOME/com.halvern.kelvo/state.json
pids=""
. "$here/lib/daemon_logs.sh"
on_exit 'for p in $pids; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"'
fail() {
  echo "FAIL: $*" >&2
  [ -z "${win:-}" ] || import -window "$win" "$artifacts/program_e2e_failure.png" || true
  echo "--- program:" >&2; cat "$work/kelvo.out" >&2 || true
  exit 1
}
. "$(dirname "$0")/lib/wait_for.sh"
export KELVO_DEBUG=1  # its log says when the greeting ends
served() { grep -qxF "$1" "$work/agent.out"; }
# prefs_has KEY JSON: state.json holds JSON (for example "\"conv-1\"" or null) under KEY.
prefs_has() {
  [ "$(python3 -c 'import json,sys; print(json.dumps(json.load(open(sys.argv[1])).get(sys.argv[2])))' "$state" "$1")" = "$2" ]
}
session_stored() { secret-tool lookup service com.halvern.kelvo user session >/dev/null; }
main_window() { xdotool search --onlyvisible --name '^Kelvo$'; }

. "$here/lib/window_pictures.sh"
key() { xdotool key --clearmodifiers "$@"; }
type_text() { xdotool type --clearmodifiers --delay 15 "$1"; }

still_window_settings

start_canned_agent "$build" "$work/agent.out"
start_keyring "$work/keyring.out"

start_window_manager

"$kelvo" >"$work/kelvo.out" 2>&1 &
first=$!
pids="$pids $first"
wait_until "the program to listen" test -S "$XDG_RUNTIME_DIR/com.halvern.kelvo.sock"
if main_window; then fail "the main window is shown at start"; fi

# The user opens Kelvo again: the running program shows its main window.
opened_by_a_second_launch
win=$(main_window)
# The greeting's splash (over the main window at a first start) goes by itself.
wait_until "the greeting to end" greeting_over
xdotool windowactivate --sync "$win"
settled "the sign-in view"
cp "$work/a.ppm" "$work/signin.ppm"

sign_in_through_the_view
wait_until "last_server in state.json" prefs_has last_server "\"$server\""
redrawn "$work/signin.ppm" "the main view with the guide's tour"
convert "$work/a.ppm" "$guide_shot"
cp "$work/a.ppm" "$work/tour.ppm"

# A new user's tour opens by itself over the main view; Escape leaves it and gives the focus back
# to the composer.
key Escape
redrawn "$work/tour.ppm" "the tour to close"
cp "$work/a.ppm" "$work/main.ppm"

# Chat: the composer has the focus; Enter sends.
message="Hello from the end-to-end test"
type_text "$message"
key Return
wait_until "the chat request" served "POST /chat/stream message=\"$message\""
wait_until "conversation_id in state.json" prefs_has conversation_id '"conv-1"'
redrawn "$work/main.ppm" "the reply"
convert "$work/a.ppm" "$shot"
colours=$(identify -format %k "$shot")
[ "$colours" -gt 16 ] || fail "the window with the reply has only $colours colours"
cp "$work/a.ppm" "$work/reply.ppm"

# Signing out from the settings sheet: the gear at the header's right end opens it; with the
# sheet scrolled to its end, a click in the reset field and Shift+Tab reach "Sign out" (the
# control just before it), and Space presses it. The window is 440 by 700 (its definition).
click_at() { xdotool mousemove --window "$win" "$1" "$2" click 1; }
click_at 408 30
redrawn "$work/reply.ppm" "the settings sheet"
convert "$work/a.ppm" "$settings_shot"
cp "$work/a.ppm" "$work/sheet.ppm"
xdotool mousemove --window "$win" 250 400 click --repeat 60 --delay 10 5
redrawn "$work/sheet.ppm" "the end of the settings sheet"
click_at 250 605
key shift+Tab
settled "the focus on Sign out"
cp "$work/a.ppm" "$work/sign_out.ppm"
key space
wait_until "the session gone from the keyring" sh -c '! secret-tool lookup service com.halvern.kelvo user session'
wait_until "conversation_id cleared" prefs_has conversation_id null
prefs_has last_server "\"$server\"" || fail "signing out forgot the last server"
redrawn "$work/sign_out.ppm" "the sign-in view again"
convert "$work/a.ppm" "$signed_out_shot"
kill -0 "$first" || fail "the program ended"
echo "program e2e: all checks passed (windows in $artifacts)"
