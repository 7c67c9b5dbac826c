#pragma once
// Judging 16 kHz mono chunks: when speech starts (hands-free), when an utterance is over, and
// the pre-roll that keeps the audio from just before listening began.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace kelvo::voice {

// Loudness of a chunk in 16-bit sample units: 0 for an empty chunk.
float chunk_rms(std::span<const std::int16_t> chunk);

// Speech onset: 16 consecutive chunks above 2.5 times a slowly rising background.
inline constexpr std::uint32_t kOnsetChunks = 16;
struct OnsetDetector {
  std::uint32_t loud_chunks = 0;
  float floor = 1500.0F;
};
// True on the chunk that completes 16 loud chunks in a row (and every 16th after it).
bool detect_onset(OnsetDetector& detector, std::span<const std::int16_t> chunk);

enum class UtteranceProgress : std::uint8_t { Waiting, InSpeech, Finished, NoSpeech, TimeLimit };

inline constexpr std::uint32_t kNoSpeechLimitMs = 5000;
inline constexpr std::uint32_t kFollowUpNoSpeechLimitMs = 12000;

// End of speech for one listening period; made anew each time listening begins.
struct UtteranceEndDetector {
  std::uint32_t sample_rate = 16000;
  float floor = 1500.0F;  // the lowest chunk RMS so far
  float elapsed_ms = 0.0F;
  float silence_ms = 0.0F;  // the current run of quiet chunks after speech began
  float speech_ms = 0.0F;   // audio after the first loud chunk, pauses included
  std::uint32_t no_speech_limit_ms = kNoSpeechLimitMs;
  bool in_speech = false;
};
UtteranceProgress detect_utterance_end(UtteranceEndDetector& detector,
                                       std::span<const std::int16_t> chunk);

// The newest chunks, oldest first, each a copy: the 12 chunks before speech began and the whole
// onset window after them, so that an onset hit starts the utterance with the first word.
class PreRoll {
 public:
  static constexpr std::size_t kChunks = kOnsetChunks + 12;
  void push(std::span<const std::int16_t> chunk);
  // Every kept chunk joined oldest first; the pre-roll is empty afterwards.
  std::vector<std::int16_t> take();
  void clear() { chunks_.clear(); }
  std::size_t size() const { return chunks_.size(); }

 private:
  std::deque<std::vector<std::int16_t>> chunks_;
};
inline void push_preroll(PreRoll& preroll, std::span<const std::int16_t> chunk) {
  preroll.push(chunk);
}

}  // namespace kelvo::voice
