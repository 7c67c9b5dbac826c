#!/bin/sh
# The real speech engine library (the npm package of tests/real/vosk_engine ships it) loaded
# through the engine loader. $1: the build folder.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
if [ "$(uname -m)" != x86_64 ]; then
  echo "vosk_engine: skipped: the speech engine's npm package has a library for Linux x86_64 only, this is $(uname -m)"
  exit 77
fi
if [ ! -f "$here/vosk_engine/node_modules/vosk/lib/linux-x86_64/libvosk.so" ]; then
  echo "vosk_engine: tests/real/vosk_engine/node_modules has no speech engine library; scripts/setup installs it" >&2
  exit 1
fi
KELVO_REQUIRE_REAL_VOSK=1 exec "$1/tests/kelvo_voice_tests" --gtest_filter='RealSpeechEngine.*'
