#pragma once
// The wake phrase derived from the assistant's name: "Hey" and the name's words as far as the
// offline speech model knows them, else "Hey Kelvo".
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::voice {

struct WakeWordInfo {
  std::vector<std::string> words;  // lower-case words that follow "hey"; never empty
  std::string phrase;              // as shown to the user
  std::optional<std::string> note;
  bool operator==(const WakeWordInfo&) const = default;
};

struct NameWord {
  std::string display;  // as typed, cleaned
  std::string lower;    // full Unicode lower case
};

// Tells whether the speech model knows a lower-case word.
using WordCheck = std::function<bool(std::string_view)>;

// The text's pieces between runs of Unicode white space.
std::vector<std::string> split_at_white_space(std::string_view text);
std::vector<NameWord> name_words(std::string_view name);
WakeWordInfo default_wake_words();
WakeWordInfo hey_phrase(const std::vector<NameWord>& words);
// Without the model: the phrase for the voice status and the tray.
WakeWordInfo wake_phrase_for_name(std::string_view name);
// With the model's word check (none: no word counts as known).
WakeWordInfo wake_words_for_name(std::string_view name, const WordCheck& word_check);
// The word lists the detector accepts: the info's words, then ["kelvo"] unless that is all.
std::vector<std::vector<std::string>> wake_word_list(const WakeWordInfo& info);

}  // namespace kelvo::voice
