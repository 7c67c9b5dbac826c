#include "voice/speech_detect.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvo::voice {
namespace {

constexpr float kMinThreshold = 400.0F;
constexpr std::uint32_t kMaxSpeechChunks = std::numeric_limits<std::uint32_t>::max();

float threshold_for(float floor) {
  const float scaled = 2.5F * floor;
  return scaled > kMinThreshold ? scaled : kMinThreshold;
}

}  // namespace

float chunk_rms(std::span<const std::int16_t> chunk) {
  if (chunk.empty()) return 0.0F;
  double sum = 0.0;
  for (const std::int16_t s : chunk) sum += static_cast<double>(s) * static_cast<double>(s);
  return static_cast<float>(std::sqrt(sum / static_cast<double>(chunk.size())));
}

bool detect_onset(OnsetDetector& d, std::span<const std::int16_t> chunk) {
  const float rms = chunk_rms(chunk);
  // The background drops at once to a quieter level and rises by 0.2% of the gap per chunk.
  if (rms < d.floor)
    d.floor = rms;
  else
    d.floor = d.floor + (rms - d.floor) * 0.002F;
  const bool loud = rms > threshold_for(d.floor);
  // The stretch of speech begins with a loud chunk after silence, takes in its shorter pauses and
  // ends with a silence of kSilenceChunks.
  d.quiet_chunks = loud ? 0 : std::min(d.quiet_chunks + 1, kSilenceChunks);
  if (d.quiet_chunks == kSilenceChunks)
    d.speech_chunks = 0;
  else if ((d.speech_chunks > 0 || loud) && d.speech_chunks < kMaxSpeechChunks)
    ++d.speech_chunks;
  if (loud) {
    if (d.loud_chunks + 1 >= kOnsetChunks) {
      d.loud_chunks = 0;
      return true;
    }
    ++d.loud_chunks;
    return false;
  }
  d.loud_chunks = 0;
  return false;
}

void restart_speech(OnsetDetector& d) {
  d.speech_chunks = 0;
  d.quiet_chunks = kSilenceChunks;
}

UtteranceProgress detect_utterance_end(UtteranceEndDetector& d,
                                       std::span<const std::int16_t> chunk) {
  const float chunk_ms =
      (static_cast<float>(chunk.size()) * 1000.0F) / static_cast<float>(d.sample_rate);
  d.elapsed_ms += chunk_ms;
  const float rms = chunk_rms(chunk);
  if (!std::isnan(rms)) d.floor = std::min(d.floor, rms);
  const float threshold = threshold_for(d.floor);
  const bool loud = rms > threshold;
  if (d.in_speech) {
    d.speech_ms += chunk_ms;
    d.silence_ms = loud ? 0.0F : d.silence_ms + chunk_ms;
  } else if (loud) {
    d.in_speech = true;
    d.silence_ms = 0.0F;
  }

  if (d.elapsed_ms >= 120000.0F) return UtteranceProgress::TimeLimit;
  if (d.in_speech) {
    // A short utterance ends after 1.6 s of silence, one of 6 s or more after 2.5 s.
    const float talk =
        std::clamp(((d.speech_ms - d.silence_ms) + (-1500.0F)) / 4500.0F, 0.0F, 1.0F);
    const float needed = talk * 900.0F + 1600.0F;
    return d.silence_ms >= needed ? UtteranceProgress::Finished : UtteranceProgress::InSpeech;
  }
  return d.elapsed_ms >= static_cast<float>(d.no_speech_limit_ms) ? UtteranceProgress::NoSpeech
                                                                  : UtteranceProgress::Waiting;
}

void PreRoll::push(std::span<const std::int16_t> chunk) {
  if (chunks_.size() == kChunks) chunks_.pop_front();
  chunks_.emplace_back(chunk.begin(), chunk.end());
}

std::vector<std::int16_t> PreRoll::take(std::size_t chunks) {
  const auto from = chunks_.end() - static_cast<std::ptrdiff_t>(std::min(chunks, chunks_.size()));
  std::vector<std::int16_t> joined;
  std::size_t total = 0;
  for (auto c = from; c != chunks_.end(); ++c) total += c->size();
  joined.reserve(total);
  for (auto c = from; c != chunks_.end(); ++c) joined.insert(joined.end(), c->begin(), c->end());
  chunks_.clear();
  return joined;
}

}  // namespace kelvo::voice
