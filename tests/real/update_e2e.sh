#!/bin/sh
# Updates end to end: a copy of a program built as release 0.2.41 finds the signed 0.3.0 build
# on its feed, replaces its own file with it and restarts into it; the new one is up to date.
set -eu
BUILD=$1
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
mkdir "$T/bin"
cp "$BUILD/tests/real/kelvo_update_probe" "$T/bin/kelvo"
cp "$BUILD/tests/real/kelvo_update_probe_next" "$T/next"
minisign -G -f -W -p "$T/release.pub" -s "$T/release.key" >/dev/null
minisign -S -W -s "$T/release.key" -m "$T/next" -t "timestamp:0	version:0.3.0" >/dev/null

out=$("$T/bin/kelvo" "$T/next" "$T/next.minisig" "$T/release.pub")
size=$(stat -c %s "$T/next")
expected="running 0.2.41
installed 0.3.0 ($size bytes)
running 0.3.0
up to date"
[ "$out" = "$expected" ] || { echo "unexpected output:"; echo "$out"; exit 1; }
cmp "$T/bin/kelvo" "$T/next"
[ -x "$T/bin/kelvo" ]
[ "$(ls -A "$T/bin")" = kelvo ]

# A signature over other bytes is refused and the program file stays as it was.
cp "$BUILD/tests/real/kelvo_update_probe" "$T/bin/kelvo"
cp "$T/next" "$T/other" && printf x >> "$T/other"
out=$("$T/bin/kelvo" "$T/other" "$T/next.minisig" "$T/release.pub") && exit 1
[ "$out" = "running 0.2.41
The update's signature is not valid." ] || { echo "unexpected output:"; echo "$out"; exit 1; }
cmp "$T/bin/kelvo" "$BUILD/tests/real/kelvo_update_probe"
echo "update ok"
