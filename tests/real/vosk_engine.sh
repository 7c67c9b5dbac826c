#!/bin/sh
# The real speech engine library (the npm package of tests/real/vosk_engine ships it) loaded
# through the engine loader. $1: the build folder.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
if [ ! -f "$here/vosk_engine/node_modules/vosk/lib/linux-x86_64/libvosk.so" ]; then
  (cd "$here/vosk_engine" && npm ci --ignore-scripts --no-audit --no-fund)
fi
KELVO_REQUIRE_REAL_VOSK=1 exec "$1/tests/kelvo_voice_tests" --gtest_filter='RealSpeechEngine.*'
