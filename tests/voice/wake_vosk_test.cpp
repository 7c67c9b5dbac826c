#include "voice/wake_vosk.h"

#include <deque>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kelvo::voice {
namespace {

using nlohmann::json;

// A recognizer played from a script: each accepted chunk pops the next answer (final or
// partial, with its JSON text). The handle the detector holds is the script itself.
struct Script {
  struct Answer {
    bool final;
    std::string text;
  };
  std::deque<Answer> answers;
  std::string current;
  int resets = 0;
  int accepted = 0;
  bool recognizer_freed = false;
  bool model_freed = false;
};

int accept(void* r, const std::int16_t*, int) {
  auto& s = *static_cast<Script*>(r);
  ++s.accepted;
  if (s.answers.empty()) {
    s.current = R"({"partial": ""})";
    return 0;
  }
  auto answer = s.answers.front();
  s.answers.pop_front();
  s.current = answer.text;
  return answer.final ? 1 : 0;
}
const char* text_of(void* r) { return static_cast<Script*>(r)->current.c_str(); }
void reset_script(void* r) { ++static_cast<Script*>(r)->resets; }
void free_recognizer(void* r) { static_cast<Script*>(r)->recognizer_freed = true; }
void free_model(void* m) {
  auto& s = *static_cast<Script*>(m);
  EXPECT_TRUE(s.recognizer_freed);  // the recognizer goes first
  s.model_freed = true;
}

VoskRecognizerApi script_api() {
  return {accept, text_of, text_of, reset_script, free_recognizer, free_model};
}

struct Word {
  std::string word;
  double start, end, conf = 0.95;
};

json words_json(const std::vector<Word>& words) {
  json arr = json::array();
  for (const auto& w : words)
    arr.push_back({{"word", w.word}, {"start", w.start}, {"end", w.end}, {"conf", w.conf}});
  return arr;
}

std::string text_of_words(const std::vector<Word>& words) {
  std::string text;
  for (const auto& w : words) text += (text.empty() ? "" : " ") + w.word;
  return text;
}

Script::Answer final_result(const std::vector<Word>& words) {
  return {true, json{{"result", words_json(words)}, {"text", text_of_words(words)}}.dump()};
}
Script::Answer partial_result(const std::vector<Word>& words) {
  return {false,
          json{{"partial_result", words_json(words)}, {"partial", text_of_words(words)}}.dump()};
}

const std::vector<Word> kHeyKelvo = {{"hey", 1.0, 1.3, 0.9}, {"kelvo", 1.4, 1.7, 0.95}};

struct Fixture {
  explicit Fixture(WakeWordInfo info = default_wake_words())
      : detector(nullptr, &script, &script, script_api(), std::move(info)) {}
  // Feeds one 512-sample chunk whose samples hold their index in the stream.
  bool feed() {
    std::vector<std::int16_t> chunk(512);
    for (auto& s : chunk) s = static_cast<std::int16_t>(next++ % 30000);
    return detector.feed(chunk);
  }
  Script script;  // the recognizer and the model handle both
  int next = 0;
  VoskWakeDetector detector;
};

TEST(VoskWakeDetector, FinalResultChecks) {
  struct Case {
    const char* what;
    std::vector<Word> words;
    bool hit;
  };
  auto with = [](double hey_start, double hey_end, double kelvo_start, double kelvo_end,
                 double conf = 0.95) {
    return std::vector<Word>{{"hey", hey_start, hey_end, conf},
                             {"kelvo", kelvo_start, kelvo_end, 0.95}};
  };
  const std::vector<Case> cases = {
      {"clear", kHeyKelvo, true},
      {"confidence 0.85", with(1.0, 1.3, 1.4, 1.7, 0.85), true},
      {"confidence 0.84", with(1.0, 1.3, 1.4, 1.7, 0.84), false},
      {"0.06 s word", with(0.0, 0.06, 0.1, 0.4), true},
      {"2.0 s word", with(0.5, 2.5, 2.6, 2.9), true},
      {"0.059 s word", with(0.0, 0.059, 0.1, 0.4), false},
      {"2.02 s word", with(0.0, 2.02, 2.1, 2.4), false},
      {"gap 0.5 s", with(0.7, 1.0, 1.5, 1.8), true},
      {"gap 0.52 s", with(0.7, 1.0, 1.52, 1.8), false},
      {"overlap 0.02 s", with(0.7, 1.0, 0.98, 1.3), true},
      {"overlap 0.03 s", with(0.7, 1.0, 0.97, 1.3), false},
      {"okay first", {{"okay", 0.1, 0.4}, {"hey", 0.5, 0.8}, {"kelvo", 0.9, 1.2}}, false},
      {"hey alone", {{"hey", 0.1, 0.4}}, false},
      {"hey there", {{"hey", 0.1, 0.4}, {"there", 0.5, 0.8}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.script.answers = {final_result(c.words)};
    EXPECT_EQ(f.feed(), c.hit);
    // A final result resets the recognizer either way (a hit starts afresh too).
    EXPECT_EQ(f.script.resets, 1);
    EXPECT_EQ(f.detector.take().has_value(), c.hit);
  }
}

TEST(VoskWakeDetector, MalformedResultsGiveNoHit) {
  for (
      const std::string text :
      {"not json", "[1]", R"({"text": "hey kelvo"})", R"({"result": 5, "text": "hey kelvo"})",
       R"({"result": [{"word": "hey", "start": "0", "end": 0.3, "conf": 1}, {"word": "kelvo", "start": 0.4, "end": 0.7, "conf": 1}], "text": "hey kelvo"})",
       R"({"result": [1, 2], "text": "hey kelvo"})", "\xff\xfe"}) {
    SCOPED_TRACE(text);
    Fixture f;
    f.script.answers = {{true, text}};
    EXPECT_FALSE(f.feed());
    EXPECT_EQ(f.script.resets, 1);
  }
}

TEST(VoskWakeDetector, TheAssistantNameAndTheDefaultBothWake) {
  const WakeWordInfo sam{{"sam"}, "Hey Sam", std::nullopt};
  for (const char* name : {"sam", "kelvo"}) {
    Fixture f(sam);
    f.script.answers = {final_result({{"hey", 0.1, 0.4}, {name, 0.5, 0.8}})};
    EXPECT_TRUE(f.feed()) << name;
  }
}

TEST(VoskWakeDetector, EightMatchingPartialsInARow) {
  Fixture f;
  for (int i = 0; i < 7; ++i) f.script.answers.push_back(partial_result(kHeyKelvo));
  f.script.answers.push_back(partial_result({{"hey", 1.0, 1.3}}));  // breaks the run
  for (int i = 0; i < 7; ++i) f.script.answers.push_back(partial_result(kHeyKelvo));
  f.script.answers.push_back(final_result({{"hmm", 0.1, 0.3}}));  // sets the count back too
  for (int i = 0; i < 8; ++i) f.script.answers.push_back(partial_result(kHeyKelvo));
  std::vector<int> hits;
  for (int i = 0; i < 24; ++i)
    if (f.feed()) hits.push_back(i);
  EXPECT_EQ(hits, std::vector<int>{23});
}

TEST(VoskWakeDetector, KeptAudioAndMoreWords) {
  struct Case {
    const char* what;
    std::vector<Word> words;
    std::size_t first_sample;
    bool more_words;
  };
  const std::vector<Case> cases = {
      // 0.05 s before "hey" at 0.1 s: sample 800.
      {"hey kelvo", {{"hey", 0.1, 0.4}, {"kelvo", 0.5, 0.8}}, 800, false},
      {"more words",
       {{"hey", 0.1, 0.4}, {"kelvo", 0.5, 0.8}, {"what", 0.9, 1.0}, {"time", 1.1, 1.3}},
       800,
       true},
      {"starts before the lead-in", {{"hey", 0.03, 0.4}, {"kelvo", 0.5, 0.8}}, 0, false},
      {"starts after all it heard", {{"hey", 10.0, 10.3}, {"kelvo", 10.4, 10.7}}, 1024, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.script.answers = {partial_result({}), final_result(c.words)};
    EXPECT_FALSE(f.feed());
    EXPECT_TRUE(f.feed());
    auto kept = f.detector.take();
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->samples.size(), 1024 - c.first_sample);
    if (!kept->samples.empty()) {
      EXPECT_EQ(kept->samples.front(), static_cast<std::int16_t>(c.first_sample));
    }
    EXPECT_EQ(kept->more_words, c.more_words);
    EXPECT_FALSE(f.detector.take());  // taken once
  }
}

TEST(VoskWakeDetector, TheBufferLimitResetsBeforeTheChunkThatWouldPassIt) {
  Fixture f;
  const int chunks_to_limit = static_cast<int>(kWakeBufferLimit / 512);  // 625 fill it exactly
  for (int i = 0; i < chunks_to_limit; ++i) f.feed();
  EXPECT_EQ(f.script.resets, 0);
  // The next chunk resets first: the words are timed from it.
  f.script.answers = {final_result({{"hey", 0.0, 0.3}, {"kelvo", 0.4, 0.6}})};
  EXPECT_TRUE(f.feed());
  auto kept = f.detector.take();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->samples.size(), 512u);
  EXPECT_EQ(kept->samples.front(), static_cast<std::int16_t>((chunks_to_limit * 512) % 30000));
}

TEST(VoskWakeDetector, ResetDropsKeptAudioAndReleaseOrder) {
  Script script;
  {
    VoskWakeDetector d(nullptr, &script, &script, script_api(), default_wake_words());
    script.answers = {final_result(kHeyKelvo)};
    std::vector<std::int16_t> chunk(512);
    ASSERT_TRUE(d.feed(chunk));
    d.reset();
    EXPECT_FALSE(d.take());
  }
  EXPECT_TRUE(script.recognizer_freed);
  EXPECT_TRUE(script.model_freed);
}

TEST(MatchWakePhrase, Table) {
  const std::vector<std::vector<std::string>> lists = {{"sam", "smith"}, {"kelvo"}};
  struct Case {
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"hey kelvo", true},     {"okay hey kelvo", true}, {"hey sam smith now", true},
      {"hey sam", false},      {"hey", false},           {"Hey kelvo", false},
      {"hey  \t kelvo", true}, {"hey kelvo,", false},  // compared byte for byte
  };
  for (const auto& c : cases) EXPECT_EQ(match_wake_phrase(c.text, lists), c.match) << c.text;
  EXPECT_FALSE(match_wake_phrase("hey kelvo", {{}}));
  EXPECT_TRUE(matches_after_hey({"hey", "sam", "smith"}, {"sam", "smith"}));
  EXPECT_FALSE(matches_after_hey({"hey", "sam"}, {"sam", "smith"}));
}

}  // namespace
}  // namespace kelvo::voice
