#!/bin/sh
# Capture through a private PulseAudio server (never the system's): null sinks, a microphone
# that records what is played into one of them, the monitor of the speakers, an unplugged
# device, and no sound server or a hung one.
set -eu
build=$(cd "$1" && pwd)
probe=$build/tests/real/kelvo_audio_capture_probe
lib=$(cd "$(dirname "$0")" && pwd)/lib
. "$lib/daemon_logs.sh"
. "$lib/wait_for.sh"
. "$lib/audio_capture_checks.sh"
. "$lib/private_pulse.sh"
start_private_pulse

run_audio_capture_checks
echo "audio capture on PulseAudio: all passed"
