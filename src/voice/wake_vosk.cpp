#include "voice/wake_vosk.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/utf8.h"

namespace kelvo::voice {
namespace {

using nlohmann::json;

// The word array of a result: under `result`, else under `partial_result`.
const json* word_array_of(const json& result) {
  if (const auto at = result.find("result"); at != result.end())
    return at->is_array() ? &*at : nullptr;
  if (const auto at = result.find("partial_result"); at != result.end())
    return at->is_array() ? &*at : nullptr;
  return nullptr;
}

bool list_passes(const json& words, const std::vector<std::string>& list) {
  if (list.empty() || words.size() < list.size() + 1) return false;
  double previous_end = 0;
  for (std::size_t k = 0; k <= list.size(); ++k) {
    const json& w = words[k];
    if (!w.is_object()) return false;
    const auto word = w.find("word");
    const auto start = w.find("start");
    const auto end = w.find("end");
    const auto conf = w.find("conf");
    if (word == w.end() || start == w.end() || end == w.end() || conf == w.end()) return false;
    if (!word->is_string() || !start->is_number() || !end->is_number() || !conf->is_number())
      return false;
    const std::string_view expected = k == 0 ? std::string_view("hey") : list[k - 1];
    if (word->get_ref<const std::string&>() != expected) return false;
    const double s = start->get<double>();
    const double e = end->get<double>();
    if (!(conf->get<double>() >= kLowestWordConfidence)) return false;
    const double length = e - s;
    if (!(length >= kShortestWord && length <= kLongestWord)) return false;
    if (k > 0 && !(s - previous_end <= kLongestGap && s >= previous_end - kOverlapAllowed))
      return false;
    previous_end = e;
  }
  return true;
}

std::size_t sample_index(double seconds) {
  const double at = std::max(seconds - kLeadIn, 0.0) * kWakeSampleRate;
  if (!(at < static_cast<double>(std::numeric_limits<std::size_t>::max())))
    return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(at);
}

}  // namespace

bool match_wake_phrase(std::string_view text, const std::vector<std::vector<std::string>>& lists) {
  const auto words = split_at_white_space(text);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] != "hey") continue;
    for (const auto& list : lists) {
      if (list.empty() || words.size() - i - 1 < list.size()) continue;
      if (std::equal(list.begin(), list.end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1))
        return true;
    }
  }
  return false;
}

bool matches_after_hey(const std::vector<std::string>& words,
                       const std::vector<std::string>& list) {
  return words.size() > list.size() && std::equal(list.begin(), list.end(), words.begin() + 1);
}

VoskWakeDetector::VoskWakeDetector(std::unique_ptr<EngineLibrary> library, void* model,
                                   void* recognizer, VoskRecognizerApi api, WakeWordInfo info)
    : library_(std::move(library)),
      vosk_model_(model),
      vosk_recognizer_(recognizer),
      api_(api),
      info_(std::move(info)),
      wake_lists_(wake_word_list(info_)) {}

// The recognizer, then the model, then the working state, and the library last: the code of
// the two free functions lives in it.
VoskWakeDetector::~VoskWakeDetector() {
  if (vosk_recognizer_ != nullptr) api_.recognizer_free(vosk_recognizer_);
  if (vosk_model_ != nullptr) api_.model_free(vosk_model_);
  wake_lists_.clear();
  info_ = {};
  heard_samples_ = {};
  wake_audio_.reset();
  library_.reset();
}

bool VoskWakeDetector::feed(std::span<const std::int16_t> samples) {
  if (heard_samples_.size() + samples.size() > kWakeBufferLimit) reset();
  heard_samples_.insert(heard_samples_.end(), samples.begin(), samples.end());
  const bool final = api_.accept_waveform_s(vosk_recognizer_, samples.data(),
                                            static_cast<int>(samples.size())) == 1;
  const char* raw = final ? api_.result(vosk_recognizer_) : api_.partial_result(vosk_recognizer_);
  const json result = json::parse(base::utf8_lossy(raw != nullptr ? raw : ""), nullptr, false);

  std::string text;
  double first_start = 0;
  if (result.is_object()) {
    if (const json* words = word_array_of(result)) {
      const bool passed = std::any_of(wake_lists_.begin(), wake_lists_.end(),
                                      [&](const auto& list) { return list_passes(*words, list); });
      const auto said = result.find(final ? "text" : "partial");
      if (passed && said != result.end() && said->is_string()) text = said->get<std::string>();
      if (!words->empty() && (*words)[0].is_object()) {
        const auto start = (*words)[0].find("start");
        if (start != (*words)[0].end() && start->is_number()) first_start = start->get<double>();
      }
    }
  }

  if (final) {
    partial_hits_ = 0;
    if (match_wake_phrase(text, wake_lists_)) return hit(text, first_start);
    reset();
    return false;
  }
  if (match_wake_phrase(text, wake_lists_)) {
    if (++partial_hits_ >= kPartialHitsForHit) return hit(text, first_start);
  } else {
    partial_hits_ = 0;
  }
  return false;
}

bool VoskWakeDetector::hit(const std::string& text, double first_start) {
  const auto words = split_at_white_space(text);
  std::size_t longest = 0;
  bool any = false;
  for (const auto& list : wake_lists_)
    if (matches_after_hey(words, list)) {
      longest = std::max(longest, list.size());
      any = true;
    }
  const std::size_t used = any ? 1 + longest : 2;
  const bool more_words = words.size() > used;
  const std::size_t from = std::min(sample_index(first_start), heard_samples_.size());
  std::vector<std::int16_t> kept(heard_samples_.begin() + static_cast<std::ptrdiff_t>(from),
                                 heard_samples_.end());
  reset();
  wake_audio_ = WakeAudio{std::move(kept), more_words};
  return true;
}

std::optional<WakeAudio> VoskWakeDetector::take() {
  return std::exchange(wake_audio_, std::nullopt);
}

void VoskWakeDetector::reset() {
  api_.reset(vosk_recognizer_);
  partial_hits_ = 0;
  heard_samples_.clear();
  wake_audio_.reset();
}

}  // namespace kelvo::voice
