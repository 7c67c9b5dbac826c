# Sourced by the real-component scripts. The daemons started here have their logs shown when the
# script fails (lib/daemon_logs.sh; a script that has not sourced it only keeps their names).
command -v daemon_log >/dev/null 2>&1 || daemon_log() { daemon_logs="${daemon_logs:-} $*"; }

# wait_for FILE PATTERN: waits up to 30 s for a line matching PATTERN in FILE.
wait_for() {
  i=0
  until grep -q "$2" "$1"; do
    i=$((i + 1))
    if [ $i -gt 600 ]; then echo "timed out waiting for \"$2\" in $1:"; cat "$1"; exit 1; fi
    sleep 0.05
  done
}

# waited COMMAND...: runs COMMAND every 0.1 s until it succeeds; returns 1 when it has not after
# 30 s (a guard against a hang: what is waited for is COMMAND's success).
waited() {
  i=0
  until "$@" >/dev/null 2>&1; do
    i=$((i + 1))
    [ "$i" -le 300 ] || return 1
    sleep 0.1
  done
}

# wait_until WHAT COMMAND...: as waited, but one that does not succeed calls the script's own
# `fail` with what it waited for.
wait_until() {
  what=$1; shift
  waited "$@" || fail "timed out waiting for $what"
}

# opened_by_a_second_launch: once the program started in the background listens on its
# single-instance socket, a second launch of $kelvo shows its main window; returns once the
# script's own main_window finds it.
opened_by_a_second_launch() {
  wait_until "the program to listen" test -S "$XDG_RUNTIME_DIR/com.halvern.kelvo.sock"
  timeout 60 "$kelvo" >"$work/second.out" 2>&1 ||
    fail "the second launch failed ($?): $(cat "$work/second.out")"
  wait_until "the main window" main_window
}

# greetings_ended: how many greetings the program's log says have ended (the splash destroyed,
# the main window shown); greeting_over: more than $greetings_before (0 unless set) have. A
# splash not on screen is no sign of the end: its page may show it later.
greetings_ended() {
  n=$(grep -c 'greeting over$' "$XDG_STATE_HOME/com.halvern.kelvo/logs/kelvo.log" 2>/dev/null) || true
  echo "${n:-0}"
}
greeting_over() { [ "$(greetings_ended)" -gt "${greetings_before:-0}" ]; }

# overlay_window: the overlay's window (the 150 pixels wide one named Kelvo) while it shows;
# overlay_gone: true while it does not.
overlay_window() {
  for w in $(xdotool search --onlyvisible --name '^Kelvo$'); do
    xwininfo -id "$w" | grep -q 'Width: 150$' && echo "$w" && return 0
  done
  return 1
}
overlay_gone() { ! overlay_window; }

# start_window_manager: openbox in the background, logging to $work/openbox.log, its pid added
# to $pids, once it has taken the screen and is ready for keys sent with xdotool.
start_window_manager() {
  openbox >"$work/openbox.log" 2>&1 &
  pids="${pids:-} $!"
  daemon_log "$work/openbox.log"
  # openbox names itself on the root window before it sets its desktops there: ready once both.
  wait_until "the window manager" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id" && xdotool get_num_desktops'
  # The first key xdotool sends comes from the server's test keyboard, and the switch to it
  # tells every client the keyboard map changed: openbox then drops and grabs its bindings
  # again, and a key of its own (Alt+F4) pressed meanwhile goes to the focused window instead.
  # So the first key is a lone Shift, and openbox is waited for to have handled the change: once
  # it has caught up with the key, its bindings are grabbed again.
  xdotool key shift
  window_manager_caught_up
}

# window_manager_caught_up: returns once the window manager has handled what every client sent it
# before (it handles its requests in order: a change asked of it after them, one desktop more,
# then as before, is made last).
window_manager_caught_up() {
  desktops=$(xdotool get_num_desktops)
  xdotool set_num_desktops $((desktops + 1))
  wait_until "the window manager to add a desktop" sh -c "[ \"\$(xdotool get_num_desktops)\" = $((desktops + 1)) ]"
  xdotool set_num_desktops "$desktops"
  wait_until "the window manager to remove the desktop" sh -c "[ \"\$(xdotool get_num_desktops)\" = $desktops ]"
}

# start_canned_agent BUILD OUT [TASKS [REPLY]]: the canned agent on a free loopback port, printing
# to OUT, its pid in $agent and added to $pids; sets $server to its address once it serves. TASKS:
# a file with the computer tasks it hands out (a JSON list), else (also when empty) its own one;
# REPLY: what its voice turns' replies say, else its own short sentence.
start_canned_agent() {
  "$1/tests/kelvo-agent-server" --port 0 ${3:+--tasks "$3"} ${4:+--voice-reply "$4"} >"$2" 2>&1 &
  agent=$!
  pids="${pids:-} $agent"
  daemon_log "$2"
  wait_until "the canned agent" grep -q '^Canned agent on http://127.0.0.1:' "$2"
  server=$(sed -n 's/^Canned agent on \(http:[^ ]*\) .*/\1/p' "$2")
}

# signed_in_earlier: the keyring holds the session of a user who signed in to the canned agent
# at $server earlier (start_canned_agent and start_keyring first).
signed_in_earlier() {
  printf '{"server_url":"%s","token":"canned-session"}' "$server" |
    secret-tool store --label=Kelvo xdg:schema com.halvern.kelvo.Credential service com.halvern.kelvo \
      user session
}

# start_keyring OUT: gnome-keyring's Secret Service on the session bus, unlocked, printing to
# OUT, its pid added to $pids; returns once it owns its name.
start_keyring() {
  printf pw | gnome-keyring-daemon --foreground --unlock --components=secrets >"$1" 2>&1 &
  pids="${pids:-} $!"
  daemon_log "$1"
  wait_until "the keyring" gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetNameOwner org.freedesktop.secrets
}

# sign_in_through_the_view: with the sign-in view focused on its e-mail field, signs in to the
# canned agent at $server as a user types: e-mail, password, then the own-server fold (the link
# after the button, then its summary; opened unless a non-empty $hosted keeps it open already),
# the address, Enter. Returns once the agent served the sign-in and the keyring holds the session.
sign_in_through_the_view() {
  xdotool type --clearmodifiers --delay 15 "tester@example.com"
  xdotool key --clearmodifiers Tab
  xdotool type --clearmodifiers --delay 15 "correct horse"
  xdotool key --clearmodifiers Tab Tab Tab
  [ -z "$hosted" ] || xdotool key --clearmodifiers space
  xdotool key --clearmodifiers Tab
  xdotool type --clearmodifiers --delay 15 "$server"
  xdotool key --clearmodifiers Return
  wait_until "the sign-in request" grep -qxF "POST /auth/token" "$work/agent.out"
  wait_until "the session in the keyring" secret-tool lookup service com.halvern.kelvo user session
}
