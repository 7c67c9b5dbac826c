#include "voice/wake_phrase.h"

#include <cctype>
#include <sstream>

namespace kelvo::voice {

WakePhrase wake_phrase_for_name(std::string_view name) {
  std::vector<std::string> name_words;
  std::istringstream in{std::string(name)};
  for (std::string word; in >> word;) name_words.push_back(word);
  if (name_words.empty()) name_words.push_back("Kelvo");

  WakePhrase wake;
  wake.phrase = "Hey";
  wake.words.push_back("hey");
  for (const std::string& word : name_words) {
    wake.phrase += " " + word;
    std::string lower = word;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    wake.words.push_back(lower);
  }
  return wake;
}

}  // namespace kelvo::voice
