#!/bin/sh
# Hands-free voice end to end: the program under Xvfb with a private PulseAudio whose default
# microphone records what is played into a null sink. Signed in to the canned agent, the user
# speaks a sentence (a WAV made by espeak-ng played into that sink): the program hears the start
# of speech, ends the utterance by itself after the silence that follows and sends it as a voice
# turn, which the agent serves.
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${KELVO_IN_XVFB:-}" ]; then
  exec env KELVO_IN_XVFB=1 sh "$here/lib/in_xvfb.sh" 1280x1024x24 dbus-run-session \
    --config-file="$here/lib/session-bus.conf" -- sh "$0" "$build"
fi

kelvo=$build/src/kelvo
speech=$build/tests/fixtures/speech.wav
[ -f "$speech" ] || { echo "FAIL: no spoken fixture at $speech (build kelvo_voice_tests)"; exit 1; }
# With a hosted default (a build setting) the own-server fold of the sign-in view starts closed.
hosted=$(sed -n 's/^KELVO_DEFAULT_SERVER:[A-Z]*=//p' "$build/CMakeCache.txt")
# The sound server's helpers (this script's own fail and cleanup come after).
. "$here/lib/daemon_logs.sh"
. "$here/lib/private_pulse.sh"

. "$here/lib/private_home.sh"
unset PULSE_SERVER PULSE_SINK PULSE_SOURCE PULSE_COOKIE
pids=""
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  # The web processes outlive the program for a moment, writing into $work: kelvo_private_run
  # (which CTest runs this with) ends them and then removes the temporary folder $work is in.
}
on_exit cleanup
fail() {
  echo "FAIL: $*" >&2
  echo "--- program:" >&2; cat "$work/kelvo.out" >&2 || true
  echo "--- log:" >&2; cat "$XDG_STATE_HOME"/com.halvern.kelvo/logs/* >&2 || true
  exit 1
}
. "$here/lib/wait_for.sh"
export KELVO_DEBUG=1  # its log says when the greeting ends
. "$here/lib/window_pictures.sh"
served() { grep -qxF "$1" "$work/agent.out"; }
main_window() { xdotool search --onlyvisible --name '^Kelvo$'; }

start_pulse_server "$work/pulse.log" spk:Speakers micbus:MicBus
add_test_microphone

start_canned_agent "$build" "$work/agent.out"
start_keyring "$work/keyring.out"
start_window_manager

still_window_settings
# The user chose hands-free listening earlier.
mkdir -p -m 700 "$XDG_DATA_HOME/com.halvern.kelvo"
printf '{"voice_mode":"handsfree"}' >"$XDG_DATA_HOME/com.halvern.kelvo/state.json"

"$kelvo" >"$work/kelvo.out" 2>&1 &
pids="$pids $!"
opened_by_a_second_launch
win=$(main_window)
wait_until "the greeting to end" greeting_over
xdotool windowactivate --sync "$win"
# The sign-in view has drawn, its first field with the focus, and is still.
settled "the sign-in view"

sign_in_through_the_view
# The hands-free microphone is open on the test microphone.
wait_until "the microphone to open" sh -c "pactl list short source-outputs | grep -q ."
served "POST /voice/turn" && fail "a voice turn before anybody spoke"

# The user speaks; nothing else happens: the utterance must end by itself.
paplay -d micbus "$speech"
wait_until "the voice turn" served "POST /voice/turn"
# While the turn goes on (and while the follow-up listens) the overlay, 150 x 150, is centred
# 96 pixels above the bottom of the 1280 x 1024 screen, and stays while the microphone is silent.
silence_test_microphone
overlay_placed() {
  for w in $(xdotool search --onlyvisible --name '^Kelvo$'); do xdotool getwindowgeometry "$w"; done |
    grep -A1 "Position: 565,778 " | grep -q "Geometry: 150x150"
}
wait_until "the overlay in its place" overlay_placed
echo "voice e2e: a spoken sentence ended a hands-free utterance by itself"
