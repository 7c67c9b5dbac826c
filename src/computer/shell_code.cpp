#include "computer/shell_code.h"

#include <algorithm>
#include <vector>

namespace kelvo::computer {
namespace {

enum class Context {
  code,           // the command itself
  substitution,   // $( ... ), counting the parentheses it opens
  backticks,      // ` ... `
  single,         // '...': data
  ansi,           // $'...': data with backslash escapes
  double_quoted,  // "...": data, but for substitutions
  code_single,    // '...' that bash runs as a command
  code_double,    // "..." that bash runs as a command
};

bool is_data(Context context) {
  return context == Context::single || context == Context::ansi ||
         context == Context::double_quoted;
}

// A quoted command, or backticks: a quote inside them is read by two shells, or by bash's own
// rules for backticks, and this reading may close it elsewhere.
bool reads_quotes_twice(Context context) {
  return context == Context::backticks || context == Context::code_single ||
         context == Context::code_double;
}

bool joins_commands(char c) {
  return c != '\0' && std::string_view(";&|(){}<>\n`!").find(c) != std::string_view::npos;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// Where the next command begins after this character of code.
bool separates_commands(char c) {
  return c != '\0' && std::string_view(";&|(){}\n!").find(c) != std::string_view::npos;
}

// A character that stands for itself in a word, so that quotes around it or a backslash before
// it change nothing.
bool plain_character(char c) {
  return !blank(c) && !joins_commands(c) &&
         std::string_view("$\\'\"#").find(c) == std::string_view::npos;
}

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

// What the words of one command have shown so far, read up to each quote in it: whether it runs
// its arguments as a command line (eval, watch, ssh), and whether a shell, su or another tool
// that runs the argument of its -c option as a command is among them. Before the command's
// name come the words that run the command that follows them, their options and numbers, and
// variable assignments.
class CommandWords {
 public:
  explicit CommandWords(std::size_t start) : next_(start) {}

  void read_to(std::string_view text, std::size_t at);
  bool runs_arguments() const { return runs_arguments_; }
  bool runs_option_c() const { return runs_option_c_; }

 private:
  std::size_t next_;  // where the next word is looked for
  bool named_ = false;
  bool runs_arguments_ = false;
  bool runs_option_c_ = false;
};

void CommandWords::read_to(std::string_view text, std::size_t at) {
  constexpr std::string_view kPrefixes[] = {
      "sudo",   "doas",   "env",  "nohup",   "nice",    "ionice", "time", "timeout",
      "stdbuf", "setsid", "exec", "command", "builtin", "xargs",  "then", "do",
      "else",   "elif",   "if",   "while",   "until",   "!"};
  constexpr std::string_view kRunners[] = {"eval", "watch", "ssh"};
  constexpr std::string_view kOptionC[] = {"sh",      "bash", "dash",    "zsh",   "ksh",
                                           "mksh",    "csh",  "tcsh",    "fish",  "ash",
                                           "busybox", "su",   "runuser", "flock", "script"};
  std::size_t i = next_;
  while (i < at) {
    while (i < at && (blank(text[i]) || text[i] == '\n')) ++i;
    std::size_t end = i;
    while (end < at && !blank(text[end])) ++end;
    // A word that runs into the quote goes on after it: what it holds so far is one part.
    std::string word;
    for (const char c : text.substr(i, end - i)) {
      if (c != '\'' && c != '"' && c != '\\') word += c;
    }
    i = end;
    if (word.empty()) continue;
    const std::string_view name = std::string_view(word).substr(word.rfind('/') + 1);
    if (std::ranges::find(kOptionC, name) != std::end(kOptionC)) runs_option_c_ = true;
    if (named_) continue;
    const std::size_t name_end =
        word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
    const bool assignment = name_end != 0 && name_end != std::string::npos && word[name_end] == '=';
    const bool number = word.front() >= '0' && word.front() <= '9' &&
                        word.find_first_not_of("0123456789.smhd") == std::string::npos;
    if (word.front() == '-' || assignment || number ||
        std::ranges::find(kPrefixes, word) != std::end(kPrefixes))
      continue;
    named_ = true;
    runs_arguments_ = std::ranges::find(kRunners, name) != std::end(kRunners);
  }
  next_ = std::max(next_, at);
}

class Reader {
 public:
  // With `blank` false nothing is replaced: quotes are still read, for what they leave out and
  // for the quoted commands, but no data is hidden.
  Reader(std::string_view text, bool blank) : text_(text), blank_(blank) {
    view_.reserve(text.size());
  }

  // Reads the text once.
  std::string read();
  bool certain() const { return certain_; }

 private:
  struct Frame {
    Context context;
    CommandWords words;      // code: the current command's words
    int depth = 0;           // substitution: parentheses opened inside it
    std::size_t opened = 0;  // data: where in the view its opening quote stands
    bool plain = true;       // data: every character so far stands for itself
  };

  void push(Context context, std::size_t command_start) {
    if (reads_quotes_twice(context)) ++twice_;
    stack_.push_back({context, CommandWords(command_start)});
  }
  void pop() {
    if (reads_quotes_twice(stack_.back().context)) --twice_;
    stack_.pop_back();
  }
  void put(char c) { view_ += c; }
  // A character of quoted data.
  void put_data(char c) { view_ += blank_ && joins_commands(c) ? '_' : c; }
  void copy(std::size_t from, std::size_t to) { view_.append(text_.substr(from, to - from)); }

  void read_data(std::size_t& i);
  void read_code(std::size_t& i);
  void open_quote(std::size_t i);

  std::string_view text_;
  bool blank_;
  std::string view_;
  std::vector<Frame> stack_{{Context::code, CommandWords(0)}};
  int twice_ = 0;                      // frames in the stack that read quotes twice
  std::vector<HereDocument> pending_;  // here-documents whose bodies begin at the next line
  bool certain_ = true;
};

std::string Reader::read() {
  for (std::size_t i = 0; i < text_.size(); ++i) {
    if (is_data(stack_.back().context)) {
      read_data(i);
    } else {
      read_code(i);
    }
  }
  // A quote left open: bash reads on to a line that never comes.
  if (std::ranges::any_of(stack_, [](const Frame& f) {
        return is_data(f.context) || f.context == Context::code_single ||
               f.context == Context::code_double;
      }))
    certain_ = false;
  return std::move(view_);
}

void Reader::read_data(std::size_t& i) {
  const char c = text_[i];
  const char next = i + 1 < text_.size() ? text_[i + 1] : '\0';
  Frame& top = stack_.back();
  if (c == (top.context == Context::double_quoted ? '"' : '\'')) {
    // Quotes around characters that stand for themselves are left out, as bash removes them.
    if (top.plain) {
      view_.erase(top.opened, top.context == Context::ansi ? 2 : 1);
    } else {
      put(c);
    }
    pop();
    return;
  }
  if (!plain_character(c)) top.plain = false;
  if (top.context != Context::single && c == '\\' && i + 1 < text_.size()) {
    put(c);
    put_data(next);
    ++i;
  } else if (top.context == Context::double_quoted && c == '$' && next == '(') {
    put(c);
    put(next);
    ++i;
    push(Context::substitution, i + 1);
  } else if (top.context == Context::double_quoted && c == '`') {
    put(c);
    push(Context::backticks, i + 1);
  } else {
    put_data(c);
  }
}

void Reader::read_code(std::size_t& i) {
  const char c = text_[i];
  const char next = i + 1 < text_.size() ? text_[i + 1] : '\0';
  Frame& top = stack_.back();
  // A backslash escapes the next character, but for the quote that closes a single-quoted
  // command.
  if (c == '\\' && i + 1 < text_.size() && !(top.context == Context::code_single && next == '\'')) {
    ++i;
    if (top.context == Context::code_double && next == '"') {
      certain_ = false;  // a quote of the command that its shell reads
      put(c);
      put(next);
    } else if (next == '\n') {
      // a continued line: both go
    } else if (plain_character(next)) {
      put(next);
    } else if (blank_) {
      put('_');
    } else {
      put(c);
      put(next);
    }
    return;
  }
  if (top.context == Context::backticks && c == '`') {
    put(c);
    pop();
    return;
  }
  if ((top.context == Context::code_single && c == '\'') ||
      (top.context == Context::code_double && c == '"')) {
    put(';');
    pop();
    return;
  }
  if (top.context == Context::substitution && c == ')') {
    if (top.depth == 0) {
      put(c);
      pop();
      return;
    }
    --top.depth;
  } else if (top.context == Context::substitution && c == '(') {
    ++top.depth;
  }
  if (starts_comment(text_, i)) {
    if (stack_.size() > 1) certain_ = false;  // its end may be the quote's or the shell's
    const std::size_t line = std::min(text_.find('\n', i), text_.size());
    copy(i, line);
    i = line - 1;  // the line feed itself still ends a command
    return;
  }
  if (c == '<' && next == '<') {
    HereDocument here = read_here_document(text_, i);
    if (here.delimiter.empty()) {
      put(c);
      put(next);
      ++i;
      return;
    }
    if (stack_.size() > 1) certain_ = false;
    copy(i, here.word_end);
    i = here.word_end - 1;
    pending_.push_back(std::move(here));
    return;
  }
  if (c == '\n' && !pending_.empty()) {
    // The bodies follow, one after the other; their quotes are not read.
    std::size_t end = i;
    for (const HereDocument& here : pending_) end = skip_body(text_, end + 1, here);
    pending_.clear();
    copy(i, end);
    i = end - 1;  // the line feed after the last delimiter still ends a command
    top.words = CommandWords(end);
    return;
  }
  if (separates_commands(c)) {
    top.words = CommandWords(i + 1);
  }
  if (c == '$' && (next == '\'' || next == '(')) {
    if (next == '\'') open_quote(i);
    put(c);
    put(next);
    ++i;
    if (next == '(') push(Context::substitution, i + 1);
  } else if (c == '`') {
    put(c);
    push(Context::backticks, i + 1);
  } else if (c == '\'' || c == '"') {
    open_quote(i);
  } else {
    put(c);
  }
}

// A quote opened in code at `i`: data, or a command that bash runs.
void Reader::open_quote(std::size_t i) {
  if (twice_ > 0) certain_ = false;
  const char c = text_[i];
  Frame& top = stack_.back();
  if (c != '$') {
    top.words.read_to(text_, i);
    if ((top.words.runs_option_c() && after_command_option(text_, i)) ||
        top.words.runs_arguments()) {
      put(';');
      push(c == '\'' ? Context::code_single : Context::code_double, i + 1);
      return;
    }
  }
  const std::size_t opened = view_.size();
  push(c == '$' ? Context::ansi : c == '\'' ? Context::single : Context::double_quoted, 0);
  stack_.back().opened = opened;
  if (c != '$') put(c);
}

}  // namespace

std::string code_view(std::string_view command) {
  Reader blanking(command, true);
  std::string view = blanking.read();
  if (blanking.certain()) return view;
  return Reader(command, false).read();
}

}  // namespace kelvo::computer
