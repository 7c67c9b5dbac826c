#pragma once
// What the words of one simple command run: which word names the program that runs once the
// words that run the rest are passed (sudo, env, timeout, xargs, find -exec, ...), which words
// are code handed to a shell or to another interpreter (bash -c, eval, trap, ssh, watch,
// python -c, perl -e, awk's program, ...), and which only name programs to look up (type,
// command -v).
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::computer {

// A word after expansion: its text when it is written out in the command, or not literal (it
// holds an expansion, a substitution, ...).
struct ShellWord {
  std::string value;
  bool literal = true;
};

enum class CodeLanguage { shell, other };

// Words [first, last) joined by blanks are code; `skip` characters of the first word come before
// it (the name of alias name=code, an option letter before perl's code in -e'...').
struct CodeWords {
  std::size_t first = 0;
  std::size_t last = 0;
  CodeLanguage language = CodeLanguage::shell;
  std::size_t skip = 0;
};

struct CommandShape {
  // The words that name the program that runs, once the words that run it are passed.
  std::vector<std::size_t> names;
  // Those words that run it (sudo, env, timeout, xargs, ...).
  std::vector<std::size_t> runners;
  std::vector<CodeWords> code;
  // From this word on, the words are names looked up, not run (type sudo, command -v sudo).
  std::optional<std::size_t> lookup_from;
  // The program that runs reads its code from standard input (bash alone, python -).
  std::optional<CodeLanguage> reads_code;
};

CommandShape command_shape(std::span<const ShellWord> words);

// The quoted strings ('...', "..." and `...`, with their backslash escapes) of code in another
// language, where its calls that run a command take the command (os.system("..."),
// system("..."), backticks): each may be a command line for a shell.
std::vector<std::string> code_strings(std::string_view code);

}  // namespace kelvo::computer
