#include "voice/wake_phrase.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace kelvo::voice {
namespace {

// The white-space-separated pieces of the name, uncleaned.
std::vector<icu::UnicodeString> pieces(std::string_view name) {
  const auto text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  std::vector<icu::UnicodeString> out;
  icu::UnicodeString current;
  for (int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    i += U16_LENGTH(c);
    if (u_isUWhiteSpace(c)) {
      if (!current.isEmpty()) out.push_back(current);
      current.remove();
    } else {
      current.append(c);
    }
  }
  if (!current.isEmpty()) out.push_back(current);
  return out;
}

std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

bool is_default_case(const std::vector<NameWord>& words) {
  return words.empty() || (words.size() == 1 && words[0].lower == "kelvo") ||
         words[0].lower == "hey";
}

std::string quoted_name(std::string_view name) {
  return fmt::format("{}", fmt::join(split_at_white_space(name), " "));
}

}  // namespace

std::vector<std::string> split_at_white_space(std::string_view text) {
  std::vector<std::string> out;
  for (const auto& p : pieces(text)) out.push_back(utf8(p));
  return out;
}

std::vector<NameWord> name_words(std::string_view name) {
  std::vector<NameWord> out;
  for (const auto& piece : pieces(name)) {
    icu::UnicodeString kept;
    for (int32_t i = 0; i < piece.length();) {
      const UChar32 c = piece.char32At(i);
      i += U16_LENGTH(c);
      if (c == u'\'' || u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) kept.append(c);
    }
    int32_t start = 0, end = kept.length();
    while (start < end && kept.charAt(start) == u'\'') ++start;
    while (end > start && kept.charAt(end - 1) == u'\'') --end;
    if (start == end) continue;
    icu::UnicodeString display(kept, start, end - start);
    icu::UnicodeString lower(display);
    lower.toLower(icu::Locale::getRoot());
    out.push_back({utf8(display), utf8(lower)});
  }
  return out;
}

WakeWordInfo default_wake_words() { return {{"kelvo"}, "Hey Kelvo", std::nullopt}; }

WakeWordInfo hey_phrase(const std::vector<NameWord>& words) {
  WakeWordInfo info;
  std::vector<std::string> display;
  for (const auto& w : words) {
    info.words.push_back(w.lower);
    display.push_back(w.display);
  }
  info.phrase = fmt::format("Hey {}", fmt::join(display, " "));
  return info;
}

WakeWordInfo wake_phrase_for_name(std::string_view name) {
  const auto words = name_words(name);
  if (is_default_case(words)) return default_wake_words();
  return hey_phrase(words);
}

WakeWordInfo wake_words_for_name(std::string_view name, const WordCheck& word_check) {
  const auto words = name_words(name);
  if (is_default_case(words)) return default_wake_words();
  size_t known = 0;
  while (known < words.size() && word_check && word_check(words[known].lower)) ++known;
  if (known == words.size()) return hey_phrase(words);
  const std::string quoted = quoted_name(name);
  if (known > 0) {
    WakeWordInfo info = hey_phrase({words[0]});
    info.note = fmt::format(
        "\xE2\x80\x9C{}\xE2\x80\x9D isn't fully in the offline voice model's vocabulary, so say "
        "\xE2\x80\x9C{}\xE2\x80\x9D (or \xE2\x80\x9CHey Kelvo\xE2\x80\x9D).",
        quoted, info.phrase);
    return info;
  }
  WakeWordInfo info = default_wake_words();
  info.note = fmt::format(
      "\xE2\x80\x9C{}\xE2\x80\x9D isn't in the offline voice model's vocabulary, so say "
      "\xE2\x80\x9CHey Kelvo\xE2\x80\x9D.",
      quoted);
  return info;
}

std::vector<std::vector<std::string>> wake_word_list(const WakeWordInfo& info) {
  std::vector<std::vector<std::string>> lists{info.words};
  if (info.words != std::vector<std::string>{"kelvo"}) lists.push_back({"kelvo"});
  return lists;
}

}  // namespace kelvo::voice
