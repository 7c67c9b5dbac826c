#include "voice/speech_detect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "support/speech_fixture.h"

namespace kelvo::voice {
namespace {

constexpr std::size_t kChunk = 512;

std::vector<std::int16_t> chunk(std::int16_t level, std::size_t len = 512) {
  return std::vector<std::int16_t>(len, level);
}

// The 1-based index of the first chunk for which `detect_onset` is true, or 0.
int onset_at(OnsetDetector& d, const std::vector<std::int16_t>& levels) {
  for (std::size_t i = 0; i < levels.size(); ++i)
    if (detect_onset(d, chunk(levels[i]))) return static_cast<int>(i) + 1;
  return 0;
}

TEST(ChunkRms, SquareRootOfTheMeanSquare) {
  EXPECT_EQ(chunk_rms({}), 0.0F);
  EXPECT_FLOAT_EQ(chunk_rms(chunk(-3000)), 3000.0F);
  const std::vector<std::int16_t> mixed = {3, -4, 3, -4};
  EXPECT_FLOAT_EQ(chunk_rms(mixed), 3.5355339F);
  EXPECT_FLOAT_EQ(chunk_rms(chunk(-32768)), 32768.0F);
}

TEST(Onset, SixteenLoudChunksInARow) {
  struct Case {
    const char* name;
    std::vector<std::int16_t> levels;
    int hit_at;
  };
  std::vector<std::int16_t> broken(15, 5000);
  broken.push_back(100);  // a quiet chunk starts the count again
  broken.insert(broken.end(), 16, 5000);
  const Case cases[] = {
      {"15 loud chunks", std::vector<std::int16_t>(15, 5000), 0},
      {"16 loud chunks", std::vector<std::int16_t>(16, 5000), 16},
      {"a quiet chunk among them", broken, 32},
      // 3750 is the threshold (2.5 x 1500) before any quieter chunk: equal is quiet.
      {"at the starting threshold", std::vector<std::int16_t>(40, 3750), 0},
  };
  for (const auto& c : cases) {
    OnsetDetector d;
    EXPECT_EQ(onset_at(d, c.levels), c.hit_at) << c.name;
  }
}

TEST(Onset, AnEndlessSoundIsReportedEverySixteenChunks) {
  OnsetDetector d;
  std::vector<int> hits;
  for (int i = 1; i <= 48; ++i)
    if (detect_onset(d, chunk(8000))) hits.push_back(i);
  EXPECT_EQ(hits, (std::vector<int>{16, 32, 48}));
}

TEST(Onset, AQuieterChunkLowersTheFloorAndNeverCounts) {
  OnsetDetector d;
  EXPECT_FALSE(detect_onset(d, chunk(100)));
  EXPECT_EQ(d.floor, 100.0F);
  EXPECT_EQ(d.loud_chunks, 0U);
  // The threshold is now 400: 400 itself is quiet, 401 is loud.
  EXPECT_FALSE(detect_onset(d, chunk(400)));
  EXPECT_EQ(d.loud_chunks, 0U);
  EXPECT_FALSE(detect_onset(d, chunk(401)));
  EXPECT_EQ(d.loud_chunks, 1U);
  // The floor rises by 0.2% of the gap per chunk.
  EXPECT_FLOAT_EQ(d.floor, 100.0F + 300.0F * 0.002F + (401.0F - 100.6F) * 0.002F);
  // An empty chunk is silence: floor 0, not loud.
  EXPECT_FALSE(detect_onset(d, {}));
  EXPECT_EQ(d.floor, 0.0F);
  EXPECT_EQ(d.loud_chunks, 0U);
}

struct Stretch {
  std::int16_t level;
  int chunks;
};

// Feeds the stretches in order; gives the 1-based chunk index and result of the first chunk whose
// result is neither Waiting nor InSpeech (0 and InSpeech when none was).
std::pair<int, UtteranceProgress> first_end(UtteranceEndDetector& d,
                                            const std::vector<Stretch>& stretches) {
  int index = 0;
  UtteranceProgress last = UtteranceProgress::Waiting;
  for (const auto& stretch : stretches)
    for (int i = 0; i < stretch.chunks; ++i) {
      ++index;
      last = detect_utterance_end(d, chunk(stretch.level));
      if (last != UtteranceProgress::Waiting && last != UtteranceProgress::InSpeech)
        return {index, last};
    }
  return {0, last};
}

TEST(UtteranceEnd, EndsByTalkLengthSilenceAndLimits) {
  using P = UtteranceProgress;
  struct Case {
    const char* name;
    std::uint32_t limit_ms;
    std::vector<Stretch> runs;
    int end_at;  // 1-based chunk index, 0: no end
    P result;
  };
  const Case cases[] = {
      {"nobody speaks, 5 s limit", kNoSpeechLimitMs, {{0, 400}}, 157, P::NoSpeech},
      {"nobody speaks, 12 s limit", kFollowUpNoSpeechLimitMs, {{0, 400}}, 375, P::NoSpeech},
      {"background below the threshold", kNoSpeechLimitMs, {{3750, 400}}, 157, P::NoSpeech},
      {"one loud chunk, then quiet",
       kNoSpeechLimitMs,
       {{0, 5}, {5000, 1}, {0, 49}},
       0,
       P::InSpeech},
      {"one loud chunk, then 50 quiet",
       kNoSpeechLimitMs,
       {{0, 5}, {5000, 1}, {0, 50}},
       56,
       P::Finished},
      {"6.4 s of talk, then quiet",
       kNoSpeechLimitMs,
       {{5000, 201}, {0, 100}},
       201 + 79,
       P::Finished},
      {"6.4 s of talk, 78 quiet", kNoSpeechLimitMs, {{5000, 201}, {0, 78}}, 0, P::InSpeech},
      {"continuous speech", kNoSpeechLimitMs, {{5000, 4000}}, 3750, P::TimeLimit},
  };
  for (const auto& c : cases) {
    UtteranceEndDetector d;
    d.no_speech_limit_ms = c.limit_ms;
    const auto [at, result] = first_end(d, c.runs);
    EXPECT_EQ(at, c.end_at) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
  }
}

TEST(UtteranceEnd, ALoudChunkInAPauseStartsTheSilenceAgain) {
  // The pause before the second loud chunk counts as talk (1312 ms, under 1500 ms): the new
  // pause needs 1600 ms, counted from the second loud chunk.
  UtteranceEndDetector d;
  const auto [at, result] = first_end(d, {{5000, 1}, {0, 40}, {5000, 1}, {0, 60}});
  EXPECT_EQ(at, 42 + 50);
  EXPECT_EQ(result, UtteranceProgress::Finished);
}

TEST(UtteranceEnd, TimeLimitWinsOverFinished) {
  // The 51st chunk both completes the silence and reaches 120000 ms.
  UtteranceEndDetector d;
  d.elapsed_ms = 120000.0F - 32.0F * 51;
  EXPECT_EQ(first_end(d, {{5000, 1}, {0, 100}}),
            (std::pair<int, UtteranceProgress>{51, UtteranceProgress::TimeLimit}));
  // The same silence with time to spare ends as Finished on its 50th quiet chunk.
  UtteranceEndDetector e;
  EXPECT_EQ(first_end(e, {{5000, 1}, {0, 100}}),
            (std::pair<int, UtteranceProgress>{51, UtteranceProgress::Finished}));
}

TEST(UtteranceEnd, AnEmptyChunkAdvancesNoTimeAndLowersTheFloor) {
  UtteranceEndDetector d;
  EXPECT_EQ(detect_utterance_end(d, {}), UtteranceProgress::Waiting);
  EXPECT_EQ(d.elapsed_ms, 0.0F);
  EXPECT_EQ(d.floor, 0.0F);
  EXPECT_FALSE(d.in_speech);
  // The floor is the lowest RMS seen: a louder background never raises it.
  EXPECT_EQ(detect_utterance_end(d, chunk(300)), UtteranceProgress::Waiting);
  EXPECT_EQ(d.floor, 0.0F);
  EXPECT_EQ(detect_utterance_end(d, chunk(401)), UtteranceProgress::InSpeech);
  EXPECT_EQ(d.speech_ms, 0.0F);  // the first loud chunk is not talk yet
}

TEST(PreRoll, KeepsCopiesOfTheNewestAndGivesAsManyAsAsked) {
  ASSERT_EQ(PreRoll::kChunks, 94U);  // about 3 s of speech and its lead
  struct Case {
    std::size_t asked;
    std::size_t given;  // the newest chunks
  };
  for (const Case c : {Case{200, 94}, Case{94, 94}, Case{28, 28}, Case{1, 1}, Case{0, 0}}) {
    PreRoll p;
    std::vector<std::int16_t> samples(4);
    for (std::int16_t i = 1; i <= 95; ++i) {
      std::fill(samples.begin(), samples.end(), i);
      push_preroll(p, samples);
    }
    std::fill(samples.begin(), samples.end(), 999);  // changing the caller's chunk reaches no copy
    EXPECT_EQ(p.size(), 94U);
    const auto joined = p.take(c.asked);
    ASSERT_EQ(joined.size(), 4 * c.given) << c.asked;
    if (c.given > 0) {
      EXPECT_EQ(joined.front(), static_cast<std::int16_t>(96 - c.given)) << c.asked;
      EXPECT_EQ(joined.back(), 95) << c.asked;
    }
    EXPECT_EQ(p.size(), 0U) << "everything else is dropped";
  }
}

TEST(Onset, FollowsTheStretchOfSpeechThatLeadsToIt) {
  // Levels as runs: (level, chunks); the room is 100, speech 5000.
  struct Case {
    const char* name;
    std::vector<std::pair<std::int16_t, int>> runs;
    std::uint32_t speech_at_hit;  // chunks of the stretch when the onset comes
  };
  const Case cases[] = {
      {"speech straight from the quiet", {{100, 60}, {5000, 16}}, 16},
      {"a first word, a pause shorter than silence, then speech",
       {{100, 60}, {5000, 10}, {100, 12}, {5000, 16}},
       38},
      {"a sound before a silence of 50 chunks is another stretch",
       {{100, 60}, {5000, 10}, {100, 50}, {5000, 16}},
       16},
      {"a pause of 49 quiet chunks is still inside the stretch",
       {{100, 60}, {5000, 10}, {100, 49}, {5000, 16}},
       75},
  };
  for (const auto& c : cases) {
    OnsetDetector d;
    std::vector<std::int16_t> levels;
    for (auto [level, n] : c.runs) levels.insert(levels.end(), static_cast<std::size_t>(n), level);
    EXPECT_EQ(onset_at(d, levels), static_cast<int>(levels.size())) << c.name;
    EXPECT_EQ(d.speech_chunks, c.speech_at_hit) << c.name;
    restart_speech(d);
    EXPECT_EQ(d.speech_chunks, 0U);
    EXPECT_FALSE(detect_onset(d, chunk(100)));
    EXPECT_EQ(d.speech_chunks, 0U) << "a quiet chunk after a restart is silence";
  }
}

TEST(UtteranceEnd, ASpokenSentenceEndsByItselfAfterItsLastWord) {
  const auto speech = testing::read_speech(KELVO_SPEECH_FIXTURE);
  ASSERT_GT(speech.size(), 16000U) << "the spoken fixture is missing: " << KELVO_SPEECH_FIXTURE;
  // Half a second of room noise, the sentence over the same noise, then four seconds of noise.
  const auto audio = testing::in_quiet_room(speech, 8000, 64000);
  std::size_t last_word = 0;
  for (std::size_t i = 0; i < speech.size(); ++i)
    if (std::abs(int{speech[i]}) > 500) last_word = 8000 + i;

  UtteranceEndDetector d;
  std::optional<std::size_t> ended;
  UtteranceProgress result = UtteranceProgress::Waiting;
  for (std::size_t at = 0; at + kChunk <= audio.size() && !ended; at += kChunk) {
    result = detect_utterance_end(d, std::span(audio).subspan(at, kChunk));
    if (result != UtteranceProgress::Waiting && result != UtteranceProgress::InSpeech)
      ended = at + kChunk;
  }
  ASSERT_TRUE(ended);
  EXPECT_EQ(result, UtteranceProgress::Finished);
  const double after_s = static_cast<double>(*ended - last_word) / 16000.0;
  EXPECT_GE(after_s, 1.6);
  EXPECT_LE(after_s, 2.5 + 0.032);  // the chunk that completes the silence
}

}  // namespace
}  // namespace kelvo::voice
