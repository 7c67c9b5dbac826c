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
// Quiet chunks in a row that part one stretch of speech from the next: the 1.6 s of silence that
// end a short utterance. Shorter pauses ("Okay. ...", "Hello, ...") belong to the speech.
inline constexpr std::uint32_t kSilenceChunks = 50;
struct OnsetDetector {
  std::uint32_t loud_chunks = 0;
  float floor = 1500.0F;
  // The stretch of speech that leads to an onset: its chunks so far from its first loud one on
  // (0 in silence), and the current run of quiet chunks, counted up to kSilenceChunks.
  std::uint32_t speech_chunks = 0;
  std::uint32_t quiet_chunks = kSilenceChunks;
};
// True on the chunk that completes 16 loud chunks in a row (and every 16th after it).
bool detect_onset(OnsetDetector& detector, std::span<const std::int16_t> chunk);
// Forgets the stretch of speech heard so far, as if silence had just been long enough.
void restart_speech(OnsetDetector& detector);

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

// The newest chunks, oldest first, each a copy: the stretch of speech that led to an onset and the
// 12 chunks before it, about 3 s in all at most, so that an onset hit starts the utterance with
// the first word.
class PreRoll {
 public:
  static constexpr std::size_t kLead = 12;  // kept from before the speech: soft first sounds
  static constexpr std::size_t kChunks = 94;
  void push(std::span<const std::int16_t> chunk);
  // The newest `chunks` kept chunks (all when fewer are kept) joined oldest first; the pre-roll is
  // empty afterwards.
  std::vector<std::int16_t> take(std::size_t chunks);
  void clear() { chunks_.clear(); }
  std::size_t size() const { return chunks_.size(); }

 private:
  std::deque<std::vector<std::int16_t>> chunks_;
};
inline void push_preroll(PreRoll& preroll, std::span<const std::int16_t> chunk) {
  preroll.push(chunk);
}

}  // namespace kelvo::voice
