#!/bin/sh
# The keyring's unlock prompt: gnome-keyring in a private D-Bus session on an X server (Xvfb with
# openbox), where its system prompter shows the unlock dialog and xdotool answers it as a user
# would: twice refused (Escape), then twice the keyring's password.
set -eu
build=$(cd "$1" && pwd)
if [ -z "${KELVO_IN_XVFB:-}" ]; then
  exec env KELVO_IN_XVFB=1 sh "$(dirname "$0")/lib/in_xvfb.sh" 1280x1024x24 sh "$0" "$build"
fi
lib=$(cd "$(dirname "$0")" && pwd)/lib
. "$lib/daemon_logs.sh"
. "$lib/wait_for.sh"
fail() {
  echo "FAIL: $*" >&2
  echo "--- check output" >&2; cat "$work/out" >&2 || true
  exit 1
}

if [ -z "${KELVO_IN_BUS:-}" ]; then
  work=$(mktemp -d)
  mkdir -m 700 "$work/run"
  pids=""
  cleanup() {
    for p in $pids; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
  }
  on_exit cleanup
  daemon_log "$work/keyring.log"
  start_window_manager
  # NO_AT_BRIDGE: the prompter, started by the bus, looks for no accessibility bus.
  HOME="$work" XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" NO_AT_BRIDGE=1 \
    KELVO_IN_BUS=1 KELVO_WORK="$work" dbus-run-session -- sh "$0" "$build"
  exit 0
fi

work=$KELVO_WORK
printf pw | gnome-keyring-daemon --unlock --components=secrets >"$work/keyring.log" 2>&1
timeout 120 "$build/tests/kelvo_secret_store_check" --gtest_filter='SecretStorePrompt.*' \
  >"$work/out" 2>&1 &
check=$!

prompt() { xdotool search --onlyvisible --class gcr-prompter 2>/dev/null | head -n 1; }
showing() { xdotool search --onlyvisible --class gcr-prompter 2>/dev/null | grep -qx "$1"; }
# answer COMMAND...: waits for the unlock prompt, focuses it and runs COMMAND (the keys typed)
# until that prompt has gone. Keys that reach the dialog before it takes the keyboard are lost,
# so they are sent again (at most 20 times, 1 s apart).
answer() {
  i=0
  until w=$(prompt) && [ -n "$w" ]; do
    kill -0 "$check" 2>/dev/null || fail "the check ended without a prompt to answer"
    i=$((i + 1))
    [ "$i" -le 300 ] || fail "timed out waiting for the unlock prompt"
    sleep 0.1
  done
  tries=0
  while showing "$w"; do
    tries=$((tries + 1))
    [ "$tries" -le 20 ] || fail "the unlock prompt did not take the answer"
    xdotool windowfocus --sync "$w" 2>/dev/null || true
    "$@"
    i=0
    while showing "$w" && [ "$i" -lt 10 ]; do sleep 0.1; i=$((i + 1)); done
  done
}
# The password replaces whatever the field holds.
type_password() { xdotool key ctrl+a BackSpace && xdotool type pw && xdotool key Return; }

answer xdotool key Escape
answer xdotool key Escape
answer type_password
answer type_password
wait "$check" || fail "the check failed"
grep -q '^\[  PASSED  \] 1 test' "$work/out" || fail "the prompt check did not run"
