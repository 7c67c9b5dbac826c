#!/bin/sh
# The libsecret credential store: against gnome-keyring in a private D-Bus session without a
# display (so that no unlock prompt can be shown), then with a session bus that does not exist
# ("no service").
set -eu
check=$(cd "$1" && pwd)/tests/kelvo_secret_store_check
. "$(dirname "$0")/lib/daemon_logs.sh"
work=$(mktemp -d)
on_exit 'rm -rf "$work"'
daemon_log "$work/keyring.log"
mkdir -m 700 "$work/run"
unset DISPLAY WAYLAND_DISPLAY
export HOME="$work" XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data"
dbus-run-session -- sh -c 'printf pw | gnome-keyring-daemon --unlock --components=secrets >"$HOME/keyring.log" 2>&1; exec "$0" --gtest_filter="SecretStore.*"' "$check"
DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" "$check" --gtest_filter='SecretStoreNoService.*'
