#!/bin/sh
# A covered main window goes on as an uncovered one, under Xvfb with openbox (no compositing
# manager, so the X server says when a window is wholly covered), signed in to the canned agent:
# the user types into the composer, Alt+Tabs to a window over the whole screen and back, and the
# typing goes on in the composer; a window that takes no focus (as an on-screen keyboard or a
# notification does) covering Kelvo wholly takes none of the typing. Each message sent is checked
# in the requests the agent served.
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${KELVO_IN_XVFB:-}" ]; then
  exec env KELVO_IN_XVFB=1 sh "$here/lib/in_xvfb.sh" 1280x1024x24 dbus-run-session \
    --config-file="$here/lib/session-bus.conf" -- sh "$0" "$build"
fi
kelvo=$build/src/kelvo
cover=$build/tests/real/kelvo_cover_window_probe

. "$here/lib/private_home.sh"
pids=""
. "$here/lib/daemon_logs.sh"
on_exit 'for p in $pids; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"'
fail() {
  echo "FAIL: $*" >&2
  echo "--- agent:" >&2; cat "$work/agent.out" >&2 || true
  echo "--- program:" >&2; cat "$work/kelvo.out" >&2 || true
  exit 1
}
. "$here/lib/wait_for.sh"
export KELVO_DEBUG=1  # its log says when the greeting ends
. "$here/lib/window_pictures.sh"
served() { grep -qxF "$1" "$work/agent.out"; }
main_window() { xdotool search --onlyvisible --name '^Kelvo$'; }
type_text() { xdotool type --clearmodifiers --delay 15 "$1"; }
active_is() { [ "$(xdotool getactivewindow)" = "$(printf %d "$1")" ]; }

# start_cover MODE NAME: the cover probe over the whole screen, once the X server shows it; its
# pid in $cover_pid, its window in $cover_window. end_cover: takes it away and waits until the
# server has.
start_cover() {
  "$cover" "$1" >"$work/$2.out" 2>&1 &
  cover_pid=$!
  pids="$pids $cover_pid"
  wait_until "the cover shown ($2)" grep -q '^shown ' "$work/$2.out"
  cover_window=$(sed -n 's/^shown //p' "$work/$2.out")
  cover_out=$work/$2.out
}
end_cover() {
  kill -TERM "$cover_pid"
  wait_until "the cover taken away" grep -q '^hidden$' "$cover_out"
}

still_window_settings
start_canned_agent "$build" "$work/agent.out"
start_keyring "$work/keyring.out"
signed_in_earlier
start_window_manager

# A larger window the user works in beside Kelvo, which opens over it.
start_cover --managed managed
"$kelvo" >"$work/kelvo.out" 2>&1 &
pids="$pids $!"
wait_until "the main window" main_window
wait_until "the greeting to end" greeting_over
win=$(main_window)
wait_until "the main window active" active_is "$win"
wait_until "the main view" served "GET /desktop/config"
settled "the main view with the guide's tour"
cp "$work/a.ppm" "$work/tour.ppm"
xdotool key --clearmodifiers Escape
redrawn "$work/tour.ppm" "the tour to close"

# Alt+Tab to the larger window, which covers Kelvo wholly, and back: the composer still has the
# keyboard.
type_text "abc"
xdotool key --clearmodifiers alt+Tab
wait_until "the larger window active" active_is "$cover_window"
xdotool key --clearmodifiers alt+Tab
wait_until "the main window active again" active_is "$win"
type_text "XYZ"
xdotool key --clearmodifiers Return
wait_until "the message typed across Alt+Tab" served 'POST /chat/stream message="abcXYZ"'
settled "the reply"
end_cover

# The user types while such a window covers Kelvo wholly: the typing goes in.
type_text "abc"
start_cover --no-focus no-focus-2
type_text "XYZ"
end_cover
type_text "123"
xdotool key --clearmodifiers Return
wait_until "the message typed while covered" served 'POST /chat/stream message="abcXYZ123"'
echo "covered window: typing across Alt+Tab and under a window without focus"
