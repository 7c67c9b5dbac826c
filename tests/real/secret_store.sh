#!/bin/sh
# The libsecret credential store: against gnome-keyring in a private D-Bus session without a
# display (so that no unlock prompt can be shown), then with a session bus that does not exist
# ("no service").
set -eu
check=$(cd "$1" && pwd)/tests/kelvo_secret_store_check
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"
unset DISPLAY WAYLAND_DISPLAY
export HOME="$work" XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data"
dbus-run-session -- sh -c 'printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null; exec "$0" --gtest_filter="SecretStore.*"' "$check"
DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" "$check" --gtest_filter='SecretStoreNoService.*'
