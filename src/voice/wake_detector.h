#pragma once
// A loaded wake-phrase detector: fed every microphone chunk while the voice thread listens for
// the wake phrase; on a hit it keeps the audio from just before "hey" to the end of what it heard.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelvo::voice {

// The audio kept by a hit: 16 kHz mono samples starting just before "hey", and whether more
// words followed the wake phrase.
struct WakeAudio {
  std::vector<std::int16_t> samples;
  bool more_words = false;
  bool operator==(const WakeAudio&) const = default;
};

class WakeDetector {
 public:
  virtual ~WakeDetector() = default;
  // Feeds one chunk of 16 kHz mono samples; true when the wake phrase was heard.
  virtual bool feed(std::span<const std::int16_t> samples) = 0;
  // The audio kept by the last hit, once; none when there was no hit since.
  virtual std::optional<WakeAudio> take() = 0;
  // Clears the recognizer, its counters and the kept audio.
  virtual void reset() = 0;
};

}  // namespace kelvo::voice
