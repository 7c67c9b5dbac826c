#include "voice/wake_phrase.h"

#include <set>

#include <fmt/format.h>

#include <gtest/gtest.h>

namespace kelvo::voice {
namespace {

const std::string kDefaultNote =
    "\xE2\x80\x9C{}\xE2\x80\x9D isn't in the offline voice model's vocabulary, so say "
    "\xE2\x80\x9CHey Kelvo\xE2\x80\x9D.";

TEST(NameWords, Cleaning) {
  const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>
      cases = {
          {"Mary-Jane", {{"MaryJane", "maryjane"}}},
          {"R2-D2", {{"RD", "rd"}}},
          {"'Sam'", {{"Sam", "sam"}}},
          {"O'Brien", {{"O'Brien", "o'brien"}}},
          {"  Sam \t  Smith ", {{"Sam", "sam"}, {"Smith", "smith"}}},
          {"123 ''", {}},
          {"\xC3\x89LODIE", {{"\xC3\x89LODIE", "\xC3\xA9lodie"}}},
          // A no-break space separates; the final sigma and the dotted capital I take the full
          // (context-sensitive, one-to-many) lowercase mapping; ideographs are letters;
          // Arabic-Indic digits and a combining accent (not alphabetic) are dropped.
          {"Zo\xC3\xAB\xC2\xA0"
           "Ann",
           {{"Zo\xC3\xAB", "zo\xC3\xAB"}, {"Ann", "ann"}}},
          {"\xCE\x9F\xCE\x94\xCE\xA5\xCE\xA3\xCE\xA3\xCE\x95\xCE\xA5\xCE\xA3",
           {{"\xCE\x9F\xCE\x94\xCE\xA5\xCE\xA3\xCE\xA3\xCE\x95\xCE\xA5\xCE\xA3",
             "\xCE\xBF\xCE\xB4\xCF\x85\xCF\x83\xCF\x83\xCE\xB5\xCF\x85\xCF\x82"}}},
          {"\xC4\xB0pek", {{"\xC4\xB0pek", "i\xCC\x87pek"}}},
          {"\xE6\x9D\x8E\xE5\xB0\x8F\xE9\xBE\x8D",
           {{"\xE6\x9D\x8E\xE5\xB0\x8F\xE9\xBE\x8D", "\xE6\x9D\x8E\xE5\xB0\x8F\xE9\xBE\x8D"}}},
          {"Jose\xCC\x81\xD9\xA3", {{"Jose", "jose"}}},
      };
  for (const auto& [name, expected] : cases) {
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& w : name_words(name)) got.emplace_back(w.display, w.lower);
    EXPECT_EQ(got, expected) << name;
  }
}

TEST(WakePhrase, ForNameWithoutTheModel) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "Hey Kelvo"},
      {"   ", "Hey Kelvo"},
      {"123", "Hey Kelvo"},
      {" KELVO ", "Hey Kelvo"},
      {"Hey Sam", "Hey Kelvo"},
      {"Sam", "Hey Sam"},
      {"sam smith", "Hey sam smith"},
  };
  for (const auto& [name, phrase] : cases) {
    auto info = wake_phrase_for_name(name);
    EXPECT_EQ(info.phrase, phrase) << name;
    EXPECT_FALSE(info.note) << name;
  }
}

TEST(WakePhrase, WordsWithTheModelCheck) {
  const std::set<std::string> vocabulary = {"sam", "smith"};
  const WordCheck known = [&](std::string_view w) { return vocabulary.contains(std::string(w)); };

  auto sam = wake_words_for_name("Sam", known);
  EXPECT_EQ(sam, (WakeWordInfo{{"sam"}, "Hey Sam", std::nullopt}));
  EXPECT_EQ(wake_word_list(sam), (std::vector<std::vector<std::string>>{{"sam"}, {"kelvo"}}));

  EXPECT_EQ(wake_words_for_name("Hey Sam", known), default_wake_words());
  EXPECT_EQ(wake_word_list(wake_words_for_name("kelvo", known)),
            (std::vector<std::vector<std::string>>{{"kelvo"}}));

  auto partial = wake_words_for_name("Sam   Qwzx", known);
  EXPECT_EQ(partial.phrase, "Hey Sam");
  EXPECT_EQ(partial.words, std::vector<std::string>{"sam"});
  EXPECT_EQ(
      partial.note,
      "\xE2\x80\x9CSam Qwzx\xE2\x80\x9D isn't fully in the offline voice model's vocabulary, so "
      "say \xE2\x80\x9CHey Sam\xE2\x80\x9D (or \xE2\x80\x9CHey Kelvo\xE2\x80\x9D).");

  auto unknown_first = wake_words_for_name("Qwzx Sam", known);
  EXPECT_EQ(unknown_first.phrase, "Hey Kelvo");
  EXPECT_EQ(unknown_first.note, fmt::format(fmt::runtime(kDefaultNote), "Qwzx Sam"));

  const WordCheck accented = [](std::string_view w) { return w == "\xC3\xA9lodie"; };
  EXPECT_EQ(wake_words_for_name("\xC3\x89lodie", accented).phrase, "Hey \xC3\x89lodie");

  auto no_check = wake_words_for_name("Sam", nullptr);
  EXPECT_EQ(no_check.phrase, "Hey Kelvo");
  EXPECT_EQ(no_check.note, fmt::format(fmt::runtime(kDefaultNote), "Sam"));
}

}  // namespace
}  // namespace kelvo::voice
