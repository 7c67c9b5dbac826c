#!/bin/sh
# Media keys on a private session bus and a private PulseAudio: play/pause, next and previous
# reach the playing MPRIS player (not the paused one); volume and mute change the default sink;
# with no player running the key fails with a clear error.
set -eu
probe=$(cd "$1" && pwd)/tests/real/kelvo_mpris_probe
lib=$(cd "$(dirname "$0")" && pwd)/lib
. "$lib/daemon_logs.sh"
. "$lib/wait_for.sh"
. "$lib/private_pulse.sh"
private_pulse_home
# The two media players' records of the calls they were sent.
daemon_log "$work/paused" "$work/playing"

start_pulse_server "$work/server.log" spk:Speakers
pactl set-sink-volume spk 50%
pactl set-sink-mute spk 0

dbus-run-session -- sh -c '
  set -eu
  . "$1/wait_for.sh"
  fail() { echo "$*"; exit 1; }
  probe=$2; work=$3
  "$probe" press play_pause 2>"$work/none" && fail "a key with no player succeeded"
  grep -q "no media player is running" "$work/none" || { cat "$work/none"; fail "unclear error"; }
  "$probe" serve paused Paused >"$work/paused" &
  paused=$!
  "$probe" serve playing Playing >"$work/playing" &
  playing=$!
  wait_for "$work/paused" "^owned"
  wait_for "$work/playing" "^owned"
  for action in play_pause next previous; do
    "$probe" press $action >>"$work/said" || fail "press $action failed"
  done
  wait_for "$work/playing" "^playing Previous"
  [ "$(grep -c "" "$work/playing")" = 4 ] || { cat "$work/playing"; fail "wrong calls"; }
  grep -q "^playing PlayPause" "$work/playing" && grep -q "^playing Next" "$work/playing" || fail "missed a key"
  [ "$(cat "$work/paused")" = owned ] || fail "the paused player got a key"
  grep -qx "Done: next track" "$work/said" || fail "no output"
  kill $paused $playing
' sh "$lib" "$probe" "$work"

"$probe" press volume_up >/dev/null || fail "volume up failed"
pactl get-sink-volume spk | grep -q " 60% " || { pactl get-sink-volume spk; fail "volume is not 60%"; }
"$probe" press volume_down >/dev/null
"$probe" press volume_down >/dev/null
pactl get-sink-volume spk | grep -q " 40% " || { pactl get-sink-volume spk; fail "volume is not 40%"; }
"$probe" press mute >/dev/null
pactl get-sink-mute spk | grep -q yes || fail "not muted"
"$probe" press mute >/dev/null
pactl get-sink-mute spk | grep -q no || fail "still muted"

# The presses of one run talk to the sound server through one connection: the same client after
# each press, not a new one for every press.
"$probe" press volume_up mute volume_down mute >"$work/out" || fail "the presses of one run failed"
seen=$(sed -n 's/^clients//p' "$work/out" | sort -u)
[ "$(printf '%s\n' "$seen" | wc -l)" = 1 ] && [ "$(echo $seen | wc -w)" = 1 ] || fail "not one connection for all the presses"
pactl get-sink-volume spk | grep -q " 40% " || { pactl get-sink-volume spk; fail "volume is not 40% after the run"; }
pactl get-sink-mute spk | grep -q no || fail "muted after the run"
echo ok
