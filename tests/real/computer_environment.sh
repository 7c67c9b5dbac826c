#!/bin/sh
# What the program starts runs in the environment the user started the program with. The
# program under Xvfb with openbox, a private session bus with gnome-keyring, its folders in a
# temporary home, a PATH with the user's own folder first, a language of its own; in a mount
# namespace of the test's own without a graphics card (so that the program sets the web
# processes' variables) and with a stand-in in the place of the system's pkexec, which, as pkexec
# does, starts the program it is given as root with an environment of its own. A pkexec that
# refuses comes first on PATH, as one that any program of the user can put there.
# - Signed out, the user opens "Create an account": the browser (a stand-in, the default for web
#   addresses in the home's own settings) sees the program's environment.
# - Signed in, with computer and data access on, the canned agent asks for two commands that
#   write their environment into a file, the second with administrator rights; the user approves
#   each in the main window with the keyboard. The program was started with a start-up file of
#   bash's (BASH_ENV) and an exported function. The first command sees the program's
#   environment, those two included; the second, through the system's pkexec, only the locale
#   and the session's display of it, with root's HOME, USER and LOGNAME and the system's PATH:
#   the start-up file is not read there and the function not defined. The pkexec on PATH never
#   runs.
# - None of them sees what the program adds for its web processes; a web process has it.
# The first approval is kept as test-artifacts/computer_environment_approval.png.
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${KELVO_IN_XVFB:-}" ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "computer environment: needs root, for a mount namespace of its own"
    exit 77
  fi
  exec env KELVO_IN_XVFB=1 unshare --mount --propagation private sh "$here/lib/in_xvfb.sh" \
    1280x1024x24 dbus-run-session --config-file="$here/lib/session-bus.conf" -- sh "$0" "$build"
fi
kelvo=$build/src/kelvo

work=$(mktemp -d)
chmod 755 "$work"
mkdir -m 700 "$work/run"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" \
  XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_STATE_HOME="$work/state"
# The log says when a task arrives.
export PATH="$HOME/.local/bin:$PATH" LANG=C.UTF-8 KELVO_DEBUG=1
log=$XDG_STATE_HOME/com.halvern.kelvo/logs/kelvo.log
pids=""
. "$here/lib/daemon_logs.sh"
on_exit 'for p in $pids; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; umount /usr/bin/pkexec 2>/dev/null || true; rm -rf "$work"'
fail() {
  echo "FAIL: $*" >&2
  [ -z "${win:-}" ] || import -window "$win" "$artifacts/computer_environment_failure.png" || true
  echo "--- program:" >&2; cat "$work/kelvo.out" "$log" >&2 2>/dev/null || true
  exit 1
}
artifacts=$(cd "$here/../.." && pwd)/test-artifacts
mkdir -p "$artifacts"
rm -f "$artifacts/computer_environment_failure.png"
. "$here/lib/wait_for.sh"
. "$here/lib/window_pictures.sh"

# No graphics card here, whatever the machine has.
[ ! -d /dev/dri ] || mount -t tmpfs none /dev/dri
# The system's pkexec, and the user's own.
cat >"$work/system-pkexec" <<EOF
#!/bin/sh
echo "\$*" >>"$work/system-pkexec.log"
exec /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root USER=root LOGNAME=root \
  SHELL=/bin/bash PKEXEC_UID=0 "\$@"
EOF
mkdir -p "$HOME/.local/bin"
printf '#!/bin/sh\necho "$*" >>"%s"\necho "Not authorized" >&2\nexit 127\n' "$work/user-pkexec.log" \
  >"$HOME/.local/bin/pkexec"
chmod 755 "$work/system-pkexec" "$HOME/.local/bin/pkexec"
mount --bind "$work/system-pkexec" /usr/bin/pkexec
# The browser: a stand-in that writes its environment and the address it was given.
cat >"$work/browser" <<EOF
#!/bin/sh
env -0 >"$work/browser-environ.part" && mv "$work/browser-environ.part" "$work/browser-environ"
EOF
chmod 755 "$work/browser"
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
printf '[Desktop Entry]\nType=Application\nName=Test browser\nExec=%s %%u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n' \
  "$work/browser" >"$XDG_DATA_HOME/applications/kelvo-test-browser.desktop"
printf '[Default Applications]\nx-scheme-handler/http=kelvo-test-browser.desktop\nx-scheme-handler/https=kelvo-test-browser.desktop\n' \
  >"$XDG_CONFIG_HOME/mimeapps.list"

# The two commands, each writing its environment into a file of the work folder; the agent
# hands them out once the file is there.
cat >"$work/tasks.next" <<EOF
[{"id": "env-plain", "kind": "run_command", "reason": "The test needs this.",
  "args": {"command": "env -0 >$work/plain-environ.part && mv $work/plain-environ.part $work/plain-environ"}},
 {"id": "env-admin", "kind": "run_command", "reason": "The test needs this.",
  "args": {"command": "env -0 >$work/admin-environ.part && mv $work/admin-environ.part $work/admin-environ",
           "admin": true}}]
EOF
"$build/tests/kelvo-agent-server" --port 0 --tasks "$work/tasks.json" >"$work/agent.out" 2>&1 &
pids="$pids $!"
daemon_log "$work/agent.out"
wait_until "the canned agent" grep -q '^Canned agent on http://127.0.0.1:' "$work/agent.out"
server=$(sed -n 's/^Canned agent on \(http:[^ ]*\) .*/\1/p' "$work/agent.out")
start_keyring "$work/keyring.out"
still_window_settings
mkdir -p "$XDG_DATA_HOME/com.halvern.kelvo"
printf '{"last_server":"%s","computer_access":true,"data_access":true}' "$server" \
  >"$XDG_DATA_HOME/com.halvern.kelvo/state.json"
start_window_manager

main_window() { xdotool search --onlyvisible --name '^Kelvo$'; }
key() { xdotool key --clearmodifiers "$@"; }
# entries FILE: the entries of a NUL-separated environment, one a line, sorted, without those
# that bash sets itself and those that GIO sets for a program it launches. An exported function
# is its name alone (bash writes its body anew when it passes it on).
entries() {
  tr '\0' '\n' <"$1" | grep -v -e '^PWD=' -e '^SHLVL=' -e '^_=' -e '^GIO_LAUNCHED_DESKTOP_FILE' \
    -e '^[^=]*$' | sed 's/^\(BASH_FUNC_[^=]*\)=.*/\1/' | sort
}
# same_as_program WHAT FILE: FILE holds the environment the program was started with.
same_as_program() {
  entries "/proc/$program/environ" >"$work/expected"
  entries "$2" >"$work/seen"
  for name in HOME PATH LANG DISPLAY XAUTHORITY DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR; do
    grep -q "^$name=" "$work/expected" || fail "the program was started without $name"
  done
  diff "$work/expected" "$work/seen" >&2 || fail "$1 saw another environment than the program's (above)"
}
# root_side FILE: FILE holds what the root side keeps of the program's environment.
root_side() {
  root_home=$(getent passwd 0 | cut -d: -f6)
  { entries "/proc/$program/environ" |
      grep -E '^(LANG|LANGUAGE|LC_[A-Z_]+|TERM|COLORTERM|DISPLAY|XAUTHORITY|WAYLAND_DISPLAY)='
    printf '%s\n' "HOME=$root_home" USER=root LOGNAME=root \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
  } | sort >"$work/expected"
  entries "$1" >"$work/seen"
  for name in LANG DISPLAY XAUTHORITY; do
    grep -q "^$name=" "$work/expected" || fail "the program was started without $name"
  done
  diff "$work/expected" "$work/seen" >&2 || fail "the administrator command saw more or other than root's own (above)"
}
# The program's web processes, and what the program adds to their environment.
web_processes() {
  for p in $(pgrep -P "$program"); do
    case $(cat "/proc/$p/comm" 2>/dev/null) in WebKitWebProces*) echo "$p" ;; esac
  done
}
added_for_web_processes() {
  for p in $(web_processes); do
    tr '\0' '\n' <"/proc/$p/environ" | grep -x -e 'LP_NUM_THREADS=2' -e 'WEBKIT_SKIA_ENABLE_CPU_RENDERING=1'
  done | sort -u | grep -c .
}
both_added() { [ "$(added_for_web_processes)" = 2 ]; }

# Signed out: "Create an account" is the link after the sign-in button.
"$kelvo" >"$work/kelvo.out" 2>&1 &
program=$!
pids="$pids $program"
opened_by_a_second_launch
win=$(main_window)
wait_until "the greeting to end" greeting_over
xdotool windowactivate --sync "$win"
settled "the sign-in view"
wait_until "a web process with both of the program's variables" both_added
key Tab Tab Tab Return
wait_until "the browser" test -e "$work/browser-environ"
same_as_program "the browser" "$work/browser-environ"
kill "$program"
wait "$program" 2>/dev/null || true
# What the ended program left of its single-instance socket, so that the wait below is for the
# next one's.
rm -f "$XDG_RUNTIME_DIR/com.halvern.kelvo.sock"

# Signed in earlier. The user opens the main window (a new user's tour opens over it), and the
# agent's tasks come: each approval opens above all else and takes the focus.
signed_in_earlier
win=""
views=$(grep -c "^GET /desktop/config" "$work/agent.out" || true)
greetings_before=$(greetings_ended)
# A start-up file of bash's that says which command it was read for, and an exported function.
printf 'printf "%%s\\n" "$BASH_EXECUTION_STRING" >>"%s"\n' "$work/bash-env.log" >"$work/bash-env"
env BASH_ENV="$work/bash-env" "BASH_FUNC_kelvo_probe%%=() { echo probe; }" "$kelvo" \
  >"$work/kelvo.out" 2>&1 &
program=$!
pids="$pids $program"
opened_by_a_second_launch
win=$(main_window)
wait_until "the greeting to end" greeting_over
xdotool windowactivate --sync "$win"
# The main view asks for the user's details once it listens for approvals.
main_view() { [ "$(grep -c "^GET /desktop/config" "$work/agent.out")" -gt "$views" ]; }
wait_until "the main view" main_view
settled "the main view"
# Escape leaves the tour (and does nothing where none is open).
key Escape
settled "the main view without the tour"
cp "$work/a.ppm" "$work/main.ppm"
mv "$work/tasks.next" "$work/tasks.json"
received() { grep -q "task $1 (run_command) received" "$log"; }
reported() { grep -q "^POST /desktop/tasks/$1 .*\"status\":\"$2\"" "$work/agent.out"; }
wait_until "the first task" received env-plain
shown "$work/main.ppm" "the first approval"
convert "$work/a.ppm" "$artifacts/computer_environment_approval.png"
# The approval has the focus: its command, then "Approve".
key Tab Tab space
wait_until "the first command to run" reported env-plain running
wait_until "the first command's report" reported env-plain done
same_as_program "the command" "$work/plain-environ"
# The second request waits behind the first one's "Close", which has the focus.
wait_until "the second task" received env-admin
settled "the first approval's end"
cp "$work/a.ppm" "$work/first.ppm"
key space
shown "$work/first.ppm" "the second approval"
key Tab Tab space
wait_until "the second command to run" reported env-admin running
i=0
until reported env-admin done || reported env-admin failed; do
  i=$((i + 1))
  [ "$i" -le 300 ] || fail "timed out waiting for the second command's report"
  sleep 0.1
done
reported env-admin done || fail "the administrator command failed: $(grep '^POST /desktop/tasks/env-admin' "$work/agent.out" | tail -1)"
[ -s "$work/system-pkexec.log" ] || fail "the system's pkexec did not run"
[ ! -e "$work/user-pkexec.log" ] || fail "the pkexec on PATH ran: $(cat "$work/user-pkexec.log")"
entries "$work/plain-environ" | grep -q '^BASH_FUNC_kelvo_probe%%$' || fail "the first command had no exported function"
grep -q plain-environ "$work/bash-env.log" || fail "the first command's bash did not read BASH_ENV"
root_side "$work/admin-environ"
! grep admin-environ "$work/bash-env.log" >&2 || fail "the root side's bash read the user's BASH_ENV"
both_added || fail "no web process has both of the program's variables"
echo "computer environment: all checks passed"
