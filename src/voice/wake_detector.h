#pragma once
// A loaded wake-phrase detector.
#include <cstdint>
#include <span>

namespace kelvo::voice {

class WakeDetector {
 public:
  virtual ~WakeDetector() = default;
  // Feeds one chunk of 16 kHz mono samples.
  virtual void feed(std::span<const std::int16_t> samples) = 0;
  // True once when the phrase was heard since the last take.
  virtual bool take() = 0;
  // Clears the recognizer, its counters and the kept audio.
  virtual void reset() = 0;
};

}  // namespace kelvo::voice
