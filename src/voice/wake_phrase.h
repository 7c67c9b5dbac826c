#pragma once
// The wake phrase for an assistant name, made without the speech model.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::voice {

struct WakePhrase {
  std::vector<std::string> words;  // lower case: "hey", then the name's words
  std::string phrase;              // as displayed: "Hey Kelvo"
  std::optional<std::string> note;
};

// "Hey" and the name's words joined by single spaces; a name without words counts as the
// default name "Kelvo".
WakePhrase wake_phrase_for_name(std::string_view name);

}  // namespace kelvo::voice
