#!/bin/sh
# Updates end to end: a copy of a program built as release 0.2.41 finds the signed 0.3.0 build
# on its feed, replaces its own file with it and restarts into it; the new one is up to date,
# and the two children the old image left (as the web engine's processes are) are reaped.
# An installation killed (SIGKILL) at each of its steps leaves the old program whole; what it
# left beside it is gone after the next start.
set -eu
BUILD=$1
T=$(mktemp -d)
pids=""
trap 'for p in $pids; do kill -9 "$p" 2>/dev/null || true; done; rm -rf "$T"' EXIT
fail() {
  echo "FAIL: $*" >&2
  cat "$T/out" >&2 2>/dev/null || true
  exit 1
}
. "$(dirname "$0")/lib/wait_for.sh"
mkdir "$T/bin"
old=$BUILD/tests/real/kelvo_update_probe
cp "$old" "$T/bin/kelvo"
cp "$BUILD/tests/real/kelvo_update_probe_next" "$T/next"
minisign -G -f -W -p "$T/release.pub" -s "$T/release.key" >/dev/null
minisign -S -W -s "$T/release.key" -m "$T/next" -t "timestamp:0	version:0.3.0" >/dev/null

out=$("$T/bin/kelvo" "$T/next" "$T/next.minisig" "$T/release.pub") || true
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
cp "$old" "$T/bin/kelvo"
cp "$T/next" "$T/other" && printf x >> "$T/other"
out=$("$T/bin/kelvo" "$T/other" "$T/next.minisig" "$T/release.pub") && exit 1
[ "$out" = "running 0.2.41
The update's signature is not valid." ] || { echo "unexpected output:"; echo "$out"; exit 1; }
cmp "$T/bin/kelvo" "$old"
[ "$(ls -A "$T/bin")" = kelvo ]

# Killed at each step of the installation: the old program, whole, and after the next start
# nothing beside it. Only a file about to be renamed has a name (and so is left until then).
for step in created writing renaming; do
  cp "$old" "$T/bin/kelvo"
  "$T/bin/kelvo" "$T/next" "$T/next.minisig" "$T/release.pub" "$step" >"$T/out" 2>&1 &
  probe=$!
  pids="$pids $probe"
  wait_until "the installation to stop at $step" grep -qx "at $step" "$T/out"
  kill -9 "$probe"
  wait "$probe" 2>/dev/null || true
  cmp "$T/bin/kelvo" "$old" || fail "the program changed when killed at $step"
  left=$(ls -A "$T/bin" | grep -vx kelvo || true)
  case $step in
    renaming) echo "$left" | grep -qx '\.kelvo\.update-[A-Za-z0-9]\{6\}' || fail "no named file at $step: $left" ;;
    *) [ -z "$left" ] || fail "killed at $step, it left: $left" ;;
  esac
  [ "$("$T/bin/kelvo")" = "running 0.2.41" ] || fail "the program does not start after $step"
  [ "$(ls -A "$T/bin")" = kelvo ] || fail "after a start following $step: $(ls -A "$T/bin")"
done
echo "update ok"
