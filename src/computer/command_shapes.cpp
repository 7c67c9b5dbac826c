#include "computer/command_shapes.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace kelvo::computer {
namespace {

// Whether `word` is one of the blank-separated words of `list`.
bool listed(std::string_view list, std::string_view word) {
  while (!list.empty()) {
    const std::size_t blank = std::min(list.find(' '), list.size());
    if (list.substr(0, blank) == word) return true;
    list.remove_prefix(std::min(blank + 1, list.size()));
  }
  return false;
}

// The programs whose name may carry their version.
constexpr std::string_view kVersioned = "python pypy perl ruby node php lua luajit tclsh wish";

// A program's name without its version ("python3.11" is "python").
std::string_view family(std::string_view name) {
  while (!name.empty() && ((name.back() >= '0' && name.back() <= '9') || name.back() == '.'))
    name.remove_suffix(1);
  return name;
}

bool is_option(const ShellWord& word) {
  return word.literal && word.value.size() > 1 && word.value.front() == '-';
}

bool is_assignment(const ShellWord& word) {
  const std::string& v = word.value;
  const std::size_t end =
      v.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
  return word.literal && end != 0 && end != std::string::npos && v[end] == '=' &&
         !(v.front() >= '0' && v.front() <= '9');
}

// A program that runs the command written after its options (and `operands` words more).
struct Wrapper {
  std::string_view names;
  std::string_view letters;  // options that take the next word (or the rest of their word)
  std::string_view longs;    // long options that take the next word
  std::size_t operands = 0;
};
constexpr std::array<Wrapper, 15> kWrappers{{
    {"sudo run0", "ugpCDrtUTR",
     "--user --group --prompt --chdir --role --type --other-user --close-from --host"},
    {"doas", "uC", ""},
    {"pkexec", "", "--user"},
    {"nohup setsid coproc builtin busybox unshare", "", ""},
    {"nice", "n", "--adjustment"},
    {"ionice", "cn", "--class --classdata"},
    {"time", "fo", "--format --output"},
    {"timeout", "ks", "--kill-after --signal", 1},
    {"stdbuf", "ioe", "--input --output --error"},
    {"exec", "a", ""},
    {"xargs", "adEILnPs",
     "--arg-file --delimiter --eof --max-lines --max-args --max-procs --max-chars "
     "--process-slot-var"},
    {"chroot", "", "--userspec --groups", 1},
    {"flock", "wE", "--timeout --conflict-exit-code", 1},
    {"systemd-run", "pEuMH",
     "--unit --property --description --slice --uid --gid --setenv --working-directory "
     "--machine --host --nice"},
    {"env", "uC", "--unset --chdir"},
}};

// An interpreter of another language: the options whose word is its code, those that take a
// word, those that name the program's file or module.
struct Interpreter {
  std::string_view names;
  std::string_view code_letters;
  std::string_view letters;
  std::string_view program_letters = {};
  std::string_view code_longs = {};
  std::string_view longs = {};
  bool first_word_is_code = false;  // awk: the first word that is not an option
};
constexpr std::array<Interpreter, 12> kInterpreters{{
    {"python pypy", "c", "WXQ", "m"},
    {"perl", "eE", ""},
    {"ruby", "e", "IrCEF"},
    {"node nodejs bun", "ep", "r", "", "--eval --print", "--require --import --loader"},
    {"php", "rBRE", "cdz", "f"},
    {"lua luajit", "e", "l"},
    {"awk gawk mawk nawk", "e", "Fv", "f", "--source", "--field-separator --assign --include",
     true},
    {"tclsh wish jimsh", "", ""},
    {"expect", "c", "", "f"},
    {"Rscript julia", "e", ""},
    {"osascript", "e", ""},
    {"guile", "c", "l"},
}};

constexpr std::string_view kShells = "sh bash dash zsh ksh mksh pdksh yash ash csh tcsh fish rbash";
constexpr std::string_view kLookups = "type which whereis whatis man info apropos help hash";

class Shaper {
 public:
  explicit Shaper(std::span<const ShellWord> words) : words_(words) {}
  CommandShape run() {
    command(0, words_.size(), 0);
    return std::move(shape_);
  }

 private:
  void command(std::size_t i, std::size_t end, int depth);
  void shell(std::size_t i, std::size_t end);
  void interpreter(const Interpreter& kind, std::size_t i, std::size_t end);
  void find(std::size_t i, std::size_t end, int depth);
  void code(std::size_t first, std::size_t last, CodeLanguage language, std::size_t skip = 0) {
    last = std::min(last, words_.size());
    if (first < last) shape_.code.push_back({first, last, language, skip});
  }
  // The first word at or after `i` that is not an option as `letters` and `longs` describe them.
  std::size_t skip_options(std::size_t i, std::size_t end, std::string_view letters,
                           std::string_view longs) const;
  const std::string& value(std::size_t i) const { return words_[i].value; }

  std::span<const ShellWord> words_;
  CommandShape shape_;
};

std::size_t Shaper::skip_options(std::size_t i, std::size_t end, std::string_view letters,
                                 std::string_view longs) const {
  while (i < end && is_option(words_[i])) {
    const std::string& v = value(i++);
    if (v == "--") break;
    if (v.starts_with("--")) {
      if (v.find('=') == std::string::npos && listed(longs, v)) ++i;
      continue;
    }
    for (std::size_t k = 1; k < v.size(); ++k) {
      if (letters.find(v[k]) == std::string_view::npos) continue;
      if (k + 1 == v.size()) ++i;
      break;
    }
  }
  return std::min(i, end);
}

void Shaper::command(std::size_t i, std::size_t end, int depth) {
  while (i < end) {
    if (!words_[i].literal) {
      shape_.names.push_back(i);
      return;
    }
    // The name as written, and without its version ("python3.11", "lua5.4").
    const std::string_view written = std::string_view(value(i)).substr(value(i).rfind('/') + 1);
    const std::string_view name = listed(kVersioned, family(written)) ? family(written) : written;
    const auto wrapper =
        std::ranges::find_if(kWrappers, [&](const Wrapper& w) { return listed(w.names, name); });
    if (wrapper != kWrappers.end()) {
      shape_.runners.push_back(i);
      if (name == "env") {
        for (std::size_t k = i + 1; k < end && is_option(words_[k]); ++k) {
          if (value(k) == "-S" || value(k) == "--split-string")
            return code(k + 1, k + 2, CodeLanguage::shell);
        }
      }
      if (name == "flock") {
        for (std::size_t k = i + 1; k < end; ++k) {
          if (value(k) == "-c" || value(k) == "--command")
            return code(k + 1, k + 2, CodeLanguage::shell);
        }
      }
      i = skip_options(i + 1, end, wrapper->letters, wrapper->longs) + wrapper->operands;
      while (i < end && is_assignment(words_[i])) ++i;
      continue;
    }
    if (name == "command") {
      const std::size_t next = skip_options(i + 1, end, "", "");
      for (std::size_t k = i + 1; k < next; ++k) {
        if (value(k).find_first_of("vV") != std::string::npos) {
          shape_.lookup_from = next;
          return;
        }
      }
      shape_.runners.push_back(i);
      i = next;
      continue;
    }
    shape_.names.push_back(i);
    if (listed(kLookups, name)) {
      shape_.lookup_from = i + 1;
    } else if (name == "eval") {
      code(i + 1, end, CodeLanguage::shell);
    } else if (name == "watch") {
      code(skip_options(i + 1, end, "nq", "--interval --equexit"), end, CodeLanguage::shell);
    } else if (name == "ssh") {
      code(skip_options(i + 1, end, "BbcDEeFIiJLlmOoPpQRSWw", "") + 1, end, CodeLanguage::shell);
    } else if (name == "trap") {
      const std::size_t first = skip_options(i + 1, end, "", "");
      if (end - std::min(first, end) >= 2 && value(first) != "-")
        code(first, first + 1, CodeLanguage::shell);
    } else if (name == "alias") {
      for (std::size_t k = i + 1; k < end; ++k) {
        const std::size_t equals = value(k).find('=');
        if (!words_[k].literal || equals != std::string::npos)
          code(k, k + 1, CodeLanguage::shell, words_[k].literal ? equals + 1 : 0);
      }
    } else if (name == "su" || name == "runuser" || name == "script") {
      for (std::size_t k = i + 1; k < end; ++k) {
        if (value(k) == "-c" || value(k) == "--command" || value(k) == "--session-command") {
          code(k + 1, k + 2, CodeLanguage::shell);
        } else if (value(k).starts_with("--command=")) {
          code(k, k + 1, CodeLanguage::shell, value(k).find('=') + 1);
        } else if (name == "runuser" && value(k) == "-u" && k + 2 < end) {
          std::size_t next = k + 2;
          if (value(next) == "--") ++next;
          return command(next, end, depth);
        }
      }
    } else if (name == "find") {
      find(i + 1, end, depth);
    } else if (listed(kShells, name)) {
      shell(i, end);
    } else if (const auto kind = std::ranges::find_if(
                   kInterpreters, [&](const Interpreter& k) { return listed(k.names, name); });
               kind != kInterpreters.end()) {
      interpreter(*kind, i, end);
    }
    return;
  }
}

void Shaper::shell(std::size_t i, std::size_t end) {
  bool command_option = false;
  bool reads_input = false;
  std::size_t j = i + 1;
  while (j < end && words_[j].literal && value(j).size() > 1 &&
         (value(j).front() == '-' || value(j).front() == '+')) {
    const std::string& v = value(j++);
    if (v == "--") break;
    if (v.starts_with("--")) {
      if (v == "--rcfile" || v == "--init-file") ++j;
      if (v == "--command") command_option = true;
      continue;
    }
    for (std::size_t k = 1; k < v.size(); ++k) {
      if (v[k] == 'c' && v.front() == '-') command_option = true;
      if (v[k] == 's' && v.front() == '-') reads_input = true;
      if (v[k] == 'o' || v[k] == 'O') {
        if (k + 1 == v.size()) ++j;
        break;
      }
    }
  }
  if (command_option) return code(j, j + 1, CodeLanguage::shell);
  if (reads_input || j >= end) shape_.reads_code = CodeLanguage::shell;
}

void Shaper::interpreter(const Interpreter& kind, std::size_t i, std::size_t end) {
  bool has_code = false;
  bool program = false;
  bool reads_input = false;
  std::size_t j = i + 1;
  while (j < end && words_[j].literal) {
    const std::string& v = value(j);
    if (v == "-") reads_input = true;
    if (v == "--") ++j;
    if (v.size() < 2 || v.front() != '-' || v == "--") break;
    ++j;
    if (v.starts_with("--")) {
      const std::size_t equals = v.find('=');
      const std::string_view key = std::string_view(v).substr(0, equals);
      if (listed(kind.code_longs, key)) {
        has_code = true;
        if (equals != std::string::npos) {
          code(j - 1, j, CodeLanguage::other, equals + 1);
        } else {
          code(j, j + 1, CodeLanguage::other);
          ++j;
        }
      } else if (listed(kind.longs, key) && equals == std::string::npos) {
        ++j;
      }
      continue;
    }
    for (std::size_t k = 1; k < v.size(); ++k) {
      const bool code_letter = kind.code_letters.find(v[k]) != std::string_view::npos;
      const bool program_letter = kind.program_letters.find(v[k]) != std::string_view::npos;
      if (!code_letter && !program_letter && kind.letters.find(v[k]) == std::string_view::npos)
        continue;
      has_code = has_code || code_letter;
      program = program || program_letter;
      if (k + 1 < v.size()) {
        if (code_letter) code(j - 1, j, CodeLanguage::other, k + 1);
      } else {
        if (code_letter) code(j, j + 1, CodeLanguage::other);
        ++j;
      }
      break;
    }
  }
  if (has_code || program) return;
  if (kind.first_word_is_code && j < end) return code(j, j + 1, CodeLanguage::other);
  if (reads_input || j >= end) shape_.reads_code = CodeLanguage::other;
}

void Shaper::find(std::size_t i, std::size_t end, int depth) {
  constexpr int kMaxDepth = 8;
  for (std::size_t k = i; k < end; ++k) {
    if (!words_[k].literal || !listed("-exec -execdir -ok -okdir", value(k))) continue;
    std::size_t stop = k + 1;
    while (stop < end && !(words_[stop].literal && (value(stop) == ";" || value(stop) == "+")))
      ++stop;
    if (depth < kMaxDepth) command(k + 1, stop, depth + 1);
    k = stop;
  }
}

}  // namespace

CommandShape command_shape(std::span<const ShellWord> words) { return Shaper(words).run(); }

std::vector<std::string> code_strings(std::string_view code) {
  // The calls of the interpreters' libraries whose arguments are command lines or commands.
  constexpr std::string_view kRunners =
      "system exec execl execlp execle execv execvp execvpe spawn spawnSync execSync execFile "
      "execFileSync popen popen2 popen3 Popen run call check_call check_output getoutput "
      "getstatusoutput shell_exec passthru proc_open pcntl_exec execute spawn_async";
  const auto identifier = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  std::vector<std::string> strings;
  std::string word;      // the name being read
  bool in_call = false;  // among the arguments of such a call
  bool bare = false;     // a call without parentheses (perl, ruby): to the end of the statement
  int depth = 0;         // brackets opened among its arguments
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (identifier(c)) {
      word += c;
      continue;
    }
    if (!word.empty()) {
      // Perl's qx{...}: a command line in its own quotes.
      const std::string_view closing = word == "qx" ? std::string_view("}])/|!") : "";
      const std::size_t open = std::string_view("{[(/|!").find(c);
      if (!closing.empty() && open != std::string_view::npos) {
        const std::size_t end = std::min(code.find(closing[open], i + 1), code.size());
        strings.emplace_back(code.substr(i + 1, end - i - 1));
        i = end;
        word.clear();
        continue;
      }
      if (!in_call && listed(kRunners, word)) {
        std::size_t next = i;
        while (next < code.size() && (code[next] == ' ' || code[next] == '\t')) ++next;
        in_call = next < code.size();
        bare = in_call && code[next] != '(';
        depth = 0;
      }
      word.clear();
    }
    if (c == '\'' || c == '"' || c == '`') {
      std::string text;
      for (++i; i < code.size() && code[i] != c; ++i) {
        if (code[i] == '\\' && i + 1 < code.size()) {
          const char escaped = code[++i];
          text += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
        } else {
          text += code[i];
        }
      }
      if ((in_call || c == '`') && !text.empty()) strings.push_back(std::move(text));
      continue;
    }
    if (!in_call) continue;
    if (c == '(' || c == '[' || c == '{') ++depth;
    if ((c == ')' || c == ']' || c == '}') && --depth <= 0 && !(bare && depth == 0))
      in_call = false;
    if (bare && (c == ';' || c == '\n')) in_call = false;
  }
  return strings;
}

}  // namespace kelvo::computer
