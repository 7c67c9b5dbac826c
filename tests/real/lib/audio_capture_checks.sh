# Sourced by audio_capture*.sh once their sound server runs with the null sinks "Speakers" (spk,
# the default sink) and "MicBus" (micbus) and the source "Test Microphone" (mic, the default
# source) that records MicBus's monitor, the source's module id in $mic_module. Needs $probe,
# $work and the script's `fail`.

# capture_while_playing KIND DEVICE SINK: captures while a 0.5-amplitude 440 Hz tone plays into
# SINK, until 30 frames (about a third of the tone) have carried it, and checks their level
# (RMS 0.5/sqrt(2) of full scale).
capture_while_playing() {
  "$probe" capture "$1" "$2" sounding:30 >"$work/out" 2>&1 &
  capture=$!
  wait_for "$work/out" "^opened "
  PULSE_SINK=$3 paplay "$work/tone.wav" &
  player=$!
  wait "$capture" || fail "capture $1 $2 exited with an error"
  wait "$player" || true
  grep -q "^bad frame" "$work/out" && fail "frames of the wrong length"
  sounding=$(sed -n 's/^sounding \([0-9]*\) .*/\1/p' "$work/out")
  level=$(sed -n 's/^level \([0-9]*\) .*/\1/p' "$work/out")
  [ "$sounding" -ge 30 ] || fail "only $sounding frames carried the tone ($1 $2)"
  [ "$level" -ge 10000 ] && [ "$level" -le 12100 ] || fail "the tone came out at RMS $level ($1 $2)"
  grep -q "^failed" "$work/out" && fail "the stream failed ($1 $2)"
  echo "ok: $1 $2 captured $sounding frames of the tone at RMS $level"
}

# expect_error NAME PATTERN ARGS...: the probe's capture fails with PATTERN (how long it took is
# printed for the reader).
expect_error() {
  name=$1; pattern=$2; shift 2
  "$probe" capture "$@" >"$work/out" 2>&1 && fail "$name: the capture opened"
  grep -q "^error: $pattern @" "$work/out" || fail "$name: expected \"$pattern\""
  ms=$(sed -n 's/^error: .* @\([0-9]*\)$/\1/p' "$work/out")
  echo "ok: $name gives \"$pattern\" (after $ms ms)"
}

run_audio_capture_checks() {
  sox -n -r 48000 -c 2 -b 16 "$work/tone.wav" synth 3 sine 440 vol 0.5

  expected='{"inputs":[{"name":"Test Microphone","is_default":true}],"outputs":[{"name":"Speakers","is_default":true},{"name":"MicBus","is_default":false}]}'
  listed=$("$probe" list)
  [ "$listed" = "$expected" ] || fail "device lists: $listed"
  [ "$("$probe" default-input)" = "Test Microphone" ] || fail "default input"
  echo "ok: device lists"

  # A change of the default microphone shows at the next look.
  second=$(pactl load-module module-remap-source source_name=second master=spk.monitor \
    "source_properties='device.description=\"Second Microphone\"'")
  pactl set-default-source second
  wait_until "the second default" sh -c "[ \"\$('$probe' default-input)\" = 'Second Microphone' ]"
  pactl set-default-source mic
  pactl unload-module "$second"
  [ "$("$probe" default-input)" = "Test Microphone" ] || fail "default input after the change back"
  echo "ok: the default microphone's name follows the server"

  capture_while_playing mic - micbus
  capture_while_playing mic " Test Microphone " micbus
  capture_while_playing system Speakers spk
  capture_while_playing system - spk

  # Unloading the microphone's device while it records: "failed" and the device-gone warning.
  "$probe" capture mic "Test Microphone" failed >"$work/out" 2>&1 &
  capture=$!
  wait_for "$work/out" "^opened Test Microphone"
  pactl unload-module "$mic_module"
  wait "$capture" || fail "unplugged capture exited with an error"
  grep -q "^failed @" "$work/out" || fail "unplugging did not set failed"
  [ "$(grep -c '^warning: audio stream error: The requested device is no longer available. For example, it has been unplugged. @' "$work/out")" = 1 ] ||
    fail "unplugging did not log the device-gone warning once"
  echo "ok: unplugging sets failed and logs the device-gone warning"

  # Only monitors are left as sources: no microphone.
  expect_error "no input device" "No microphone found\." mic - opened

  # No sound server, and one that takes the connection but never answers: the capture gives up
  # on it, once it has connected and while the server still holds the connection unanswered.
  PULSE_SERVER="unix:$work/none" expect_error "no sound server" "No microphone found\." mic - opened
  "$probe" hang-server "$work/hung" 300 >"$work/hung.out" 2>&1 &
  hung=$!
  pids="${pids:-} $hung"
  wait_for "$work/hung.out" "^listening"
  PULSE_SERVER="unix:$work/hung" expect_error "a hung sound server" "Audio thread stopped\." mic - opened
  grep -q "^accepted" "$work/hung.out" || fail "the capture gave up before it reached the hung server"
  kill -0 "$hung" 2>/dev/null || fail "the hung server ended before the capture gave up"
}
