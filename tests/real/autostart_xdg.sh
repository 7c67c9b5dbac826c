#!/bin/sh
# Launch at log-in: the XDG autostart entry is written with this program's absolute path and
# --hidden, passes desktop-file-validate (also from a folder whose name needs quoting), and
# is removed when turned off.
set -eu
BUILD=$1
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export XDG_CONFIG_HOME="$T/config"
ENTRY="$XDG_CONFIG_HOME/autostart/com.halvern.kelvo.desktop"

check_on() {
  probe=$1
  [ "$("$probe" on)" = ok ]
  desktop-file-validate "$ENTRY"
  grep -qxF "Exec=$2 --hidden" "$ENTRY" || { echo "unexpected Exec line:"; cat "$ENTRY"; exit 1; }
}

check_on "$BUILD/tests/real/kelvo_autostart_probe" "$(readlink -f "$BUILD/tests/real/kelvo_autostart_probe")"

mkdir -p "$T/a folder with \$pace"
cp "$BUILD/tests/real/kelvo_autostart_probe" "$T/a folder with \$pace/probe"
check_on "$T/a folder with \$pace/probe" "\"$T/a folder with \\\\\$pace/probe\""

[ "$("$BUILD/tests/real/kelvo_autostart_probe" off)" = ok ]
[ ! -e "$ENTRY" ]
# Off when already off is no failure.
[ "$("$BUILD/tests/real/kelvo_autostart_probe" off)" = ok ]
echo "autostart ok"
