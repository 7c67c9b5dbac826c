#include "computer/shell_code.h"

#include <algorithm>
#include <vector>

namespace kelvo::computer {
namespace {

enum class Context {
  code,           // the command itself, or what a substitution or a -c argument holds
  substitution,   // $( ... ), counting the parentheses it opens
  backticks,      // ` ... `
  single,         // '...': data
  ansi,           // $'...': data with backslash escapes
  double_quoted,  // "...": data, but for substitutions
  code_single,    // '...' that a -c option runs
  code_double,    // "..." that a -c option runs
};

bool joins_commands(char c) {
  return c != '\0' && std::string_view(";&|(){}<>\n`!").find(c) != std::string_view::npos;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// Whether the quote at `at` is the argument of an option such as -c or -lc.
bool after_command_option(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end > 0 && blank(text[end - 1])) --end;
  if (end == at) return false;
  std::size_t start = end;
  while (start > 0 && !blank(text[start - 1]) && text[start - 1] != '\n') --start;
  const std::string_view word = text.substr(start, end - start);
  if (word.size() < 2 || word[0] != '-' || word[1] == '-') return false;
  for (const char c : word.substr(1)) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return word.find('c') != std::string_view::npos;
}

// Where a comment begins: "#" at the start of a word.
bool starts_comment(std::string_view text, std::size_t at) {
  if (text[at] != '#') return false;
  if (at == 0) return true;
  const char before = text[at - 1];
  return blank(before) || before == '\n' || before == ';' || before == '&' || before == '|' ||
         before == '(';
}

// The delimiter of a here-document whose operator ("<<" or "<<-", not "<<<") is at `at`, and
// where the word ends; an empty delimiter when there is none.
struct HereDocument {
  std::string delimiter;
  bool strip_tabs = false;
  std::size_t word_end = 0;
};
HereDocument read_here_document(std::string_view text, std::size_t at) {
  HereDocument here;
  std::size_t i = at + 2;
  if (i < text.size() && text[i] == '<') return here;
  here.strip_tabs = i < text.size() && text[i] == '-';
  if (here.strip_tabs) ++i;
  while (i < text.size() && blank(text[i])) ++i;
  while (i < text.size() && !blank(text[i]) && !joins_commands(text[i])) {
    if (text[i] != '\'' && text[i] != '"' && text[i] != '\\') here.delimiter += text[i];
    ++i;
  }
  here.word_end = i;
  return here;
}

// The body of a here-document begins at `begin` (the start of a line); the index of the line
// feed that ends its delimiter line, or the end of the text.
std::size_t skip_body(std::string_view text, std::size_t begin, const HereDocument& here) {
  while (begin < text.size()) {
    const std::size_t stop = std::min(text.find('\n', begin), text.size());
    std::string_view line = text.substr(begin, stop - begin);
    if (here.strip_tabs) {
      while (!line.empty() && line.front() == '\t') line.remove_prefix(1);
    }
    if (line == here.delimiter) return stop;
    begin = stop + 1;
  }
  return text.size();
}

}  // namespace

std::string blank_quoted_operators(std::string_view command) {
  std::string view(command);
  struct Frame {
    Context context;
    int depth = 0;
  };
  std::vector<Frame> stack{{Context::code}};
  std::vector<HereDocument> pending;  // here-documents whose bodies begin at the next line
  const std::size_t size = command.size();
  for (std::size_t i = 0; i < size; ++i) {
    const char c = command[i];
    const char next = i + 1 < size ? command[i + 1] : '\0';
    Frame& top = stack.back();
    switch (top.context) {
      case Context::single:
        if (c == '\'') {
          stack.pop_back();
        } else if (joins_commands(c)) {
          view[i] = '_';
        }
        continue;
      case Context::ansi:
      case Context::double_quoted:
        if (c == (top.context == Context::ansi ? '\'' : '"')) {
          stack.pop_back();
        } else if (c == '\\' && next != '\0') {
          if (joins_commands(next)) view[i + 1] = '_';
          ++i;
        } else if (top.context == Context::double_quoted && c == '$' && next == '(') {
          stack.push_back({Context::substitution});
          ++i;
        } else if (top.context == Context::double_quoted && c == '`') {
          stack.push_back({Context::backticks});
        } else if (joins_commands(c)) {
          view[i] = '_';
        }
        continue;
      default:
        break;
    }
    // Code: a substitution, backticks or a -c argument ends at its own closing character.
    if (c == '\\' && top.context != Context::code_single) {
      ++i;
      continue;
    }
    if ((top.context == Context::backticks && c == '`') ||
        (top.context == Context::code_single && c == '\'') ||
        (top.context == Context::code_double && c == '"')) {
      stack.pop_back();
      continue;
    }
    if (top.context == Context::substitution && c == ')') {
      if (top.depth == 0) {
        stack.pop_back();
        continue;
      }
      --top.depth;
    } else if (top.context == Context::substitution && c == '(') {
      ++top.depth;
    }
    if (starts_comment(command, i)) {
      const std::size_t line = command.find('\n', i);
      if (line == std::string_view::npos) break;
      i = line - 1;  // the line feed itself still ends a command
      continue;
    }
    if (c == '<' && next == '<') {
      HereDocument here = read_here_document(command, i);
      if (here.delimiter.empty()) {
        ++i;
        continue;
      }
      i = here.word_end - 1;
      pending.push_back(std::move(here));
      continue;
    }
    if (c == '\n' && !pending.empty()) {
      // The bodies follow, one after the other; their quotes are not read.
      std::size_t end = i;
      for (const HereDocument& here : pending) end = skip_body(command, end + 1, here);
      pending.clear();
      i = end - 1;  // the line feed after the last delimiter still ends a command
      if (end >= size) break;
      continue;
    }
    if (c == '$' && next == '\'') {
      stack.push_back({Context::ansi});
      ++i;
    } else if (c == '$' && next == '(') {
      stack.push_back({Context::substitution});
      ++i;
    } else if (c == '`') {
      stack.push_back({Context::backticks});
    } else if (c == '\'') {
      stack.push_back({after_command_option(command, i) ? Context::code_single : Context::single});
    } else if (c == '"') {
      stack.push_back(
          {after_command_option(command, i) ? Context::code_double : Context::double_quoted});
    }
  }
  return view;
}

}  // namespace kelvo::computer
