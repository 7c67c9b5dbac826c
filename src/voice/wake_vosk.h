#pragma once
// The wake detector over a loaded Vosk recognizer: every chunk goes to the recognizer, and a
// hit is "hey" followed by one of the wake lists in its word output, each word confident, long
// enough and close enough to the one before. On a hit it keeps the audio from just before "hey".
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "voice/wake_detector.h"
#include "voice/wake_phrase.h"

namespace kelvo::voice {

// The recognizer functions a detector keeps, as the library exports them (its model and
// recognizer handles are opaque pointers).
struct VoskRecognizerApi {
  int (*accept_waveform_s)(void* recognizer, const std::int16_t* data, int length) = nullptr;
  const char* (*result)(void* recognizer) = nullptr;
  const char* (*partial_result)(void* recognizer) = nullptr;
  void (*reset)(void* recognizer) = nullptr;
  void (*recognizer_free)(void* recognizer) = nullptr;
  void (*model_free)(void* model) = nullptr;
};

// A loaded engine library: unloaded when the last owner goes.
class EngineLibrary {
 public:
  virtual ~EngineLibrary() = default;
};

inline constexpr std::size_t kWakeBufferLimit = 320000;  // 20 s at 16 kHz
inline constexpr std::uint32_t kPartialHitsForHit = 8;
inline constexpr double kLowestWordConfidence = 0.85;
inline constexpr double kShortestWord = 0.06;
inline constexpr double kLongestWord = 2.0;
inline constexpr double kLongestGap = 0.5;
inline constexpr double kOverlapAllowed = 0.02;
inline constexpr double kLeadIn = 0.05;
inline constexpr double kWakeSampleRate = 16000.0;

// Whether the text holds "hey" directly followed by one of the (non-empty) lists.
bool match_wake_phrase(std::string_view text, const std::vector<std::vector<std::string>>& lists);
// Whether the words after the first begin with the list (more words than the list needed).
bool matches_after_hey(const std::vector<std::string>& words, const std::vector<std::string>& list);

class VoskWakeDetector final : public WakeDetector {
 public:
  // Takes over the model and the recognizer; `library` is released after both are freed.
  VoskWakeDetector(std::unique_ptr<EngineLibrary> library, void* model, void* recognizer,
                   VoskRecognizerApi api, WakeWordInfo info);
  ~VoskWakeDetector() override;
  VoskWakeDetector(const VoskWakeDetector&) = delete;
  VoskWakeDetector& operator=(const VoskWakeDetector&) = delete;

  bool feed(std::span<const std::int16_t> samples) override;
  std::optional<WakeAudio> take() override;
  void reset() override;

  const WakeWordInfo& info() const { return info_; }

 private:
  bool hit(const std::string& text, double first_start);

  std::unique_ptr<EngineLibrary> library_;
  void* vosk_model_;
  void* vosk_recognizer_;
  VoskRecognizerApi api_;
  WakeWordInfo info_;
  std::vector<std::vector<std::string>> wake_lists_;
  std::vector<std::int16_t> heard_samples_;
  std::uint32_t partial_hits_ = 0;
  std::optional<WakeAudio> wake_audio_;
};

}  // namespace kelvo::voice
