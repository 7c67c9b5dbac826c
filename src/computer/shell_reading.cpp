#include "computer/shell_reading.h"

#include <tree_sitter/api.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "computer/command_shapes.h"
#include "computer/shell_words.h"

extern "C" const TSLanguage* tree_sitter_bash(void);

namespace kelvo::computer {
namespace {

constexpr int kMaxNesting = 16;  // code handed to a shell within code handed to a shell ...
constexpr int kMaxDepth = 500;   // levels of the syntax trees, nested code included
constexpr std::size_t kMaxBraceWords = 64;
// The longest text the grammar's runtime reads at once: deeply nested or broken texts several
// times longer make it fail (Debian 12's libtree-sitter 0.20.7 frees a pointer twice or runs out
// of stack on 32,000 levels of nesting).
constexpr std::size_t kMaxPiece = 8 * 1024;
// The longest command that can run: bash takes it as one argument, which Linux caps at 32 pages
// (MAX_ARG_STRLEN); a longer one is searched as written.
constexpr std::size_t kMaxCommand = 128 * 1024;
// How long all the parses of one command may take together, a bound that ordinary commands stay
// far within (100 KB take a few tens of milliseconds) but that the grammar's error recovery can
// reach: on some broken texts it grows with the square of a piece's length (8 KB of "a=(" take
// about 0.4 s).
constexpr std::int64_t kParseTime = 4'000'000;  // microseconds

struct ParserDelete {
  void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};
struct TreeDelete {
  void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};

struct Child {
  TSNode node;
  std::string_view field;
};

// A node's children with their field names, found in one pass.
std::vector<Child> children(TSNode node) {
  std::vector<Child> out;
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      const char* field = ts_tree_cursor_current_field_name(&cursor);
      out.push_back({ts_tree_cursor_current_node(&cursor), field ? field : ""});
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
  return out;
}

bool is(TSNode node, std::string_view type) { return type == ts_node_type(node); }

bool joins_commands(char c) {
  return c != '\0' && std::string_view(";&|(){}<>\n`!").find(c) != std::string_view::npos;
}

// Text that is data: nothing in it begins or joins a command.
std::string inert(std::string_view text) {
  std::string out(text);
  std::ranges::replace_if(out, joins_commands, '_');
  return out;
}

std::string_view inside(std::string_view quoted, std::size_t open) {
  if (quoted.size() < open + 1) return {};
  return quoted.substr(open, quoted.size() - open - 1);
}

// One text being read: the command, or code within it.
struct Pass {
  std::string text;
  int nesting = 0;
  // Whether a syntax error or a dynamic name in it counts: not in the strings of another
  // language's code, which may hold any text.
  bool counted = true;
  // The variables it set to written-out values.
  std::unordered_map<std::string, std::string> variables;
  // The command whose redirections are being read takes code on its input.
  std::optional<CodeLanguage> input_code;

  std::string_view of(TSNode node) const {
    const std::uint32_t start = ts_node_start_byte(node);
    return std::string_view(text).substr(start, ts_node_end_byte(node) - start);
  }
  std::string_view between(std::uint32_t from, std::uint32_t to) const {
    return from < to ? std::string_view(text).substr(from, to - from) : std::string_view();
  }
};

// The words of one simple command, and for each child of its node the words it gave.
struct CommandWords {
  std::vector<ShellWord> words;
  std::vector<bool> globs;
  std::vector<std::pair<std::size_t, std::size_t>> of_child;  // [first, last) per child
  std::vector<TSNode> word_node;                              // the node of each child's word
  CommandShape shape;
};

class Reader {
 public:
  Reader() : parser_(ts_parser_new()) { ts_parser_set_language(parser_.get(), tree_sitter_bash()); }

  ShellReading read(std::string_view command) {
    reading_.text = read_code(command, 0, true, 0);
    reading_.text += extra_;
    return std::move(reading_);
  }

 private:
  std::string read_code(std::string_view code, int nesting, bool counted, int depth);
  void print(Pass& pass, TSNode node, std::string& out, int depth);
  void print_leaf(Pass& pass, TSNode node, std::string& out);
  void print_children(Pass& pass, TSNode node, std::string& out, int depth);
  void print_command(Pass& pass, TSNode node, std::string& out, int depth,
                     std::string_view prefix = {});
  void print_assignment(Pass& pass, TSNode node, std::string& out, int depth, bool remembered);
  void print_input(Pass& pass, TSNode node, std::string& out, int depth);
  void print_code(Pass& pass, const CommandWords& command, const CodeWords& code, std::string& out,
                  int depth);
  void read_other(const Pass& pass, std::string_view code, int depth);
  CommandWords command_words(const Pass& pass, TSNode node, std::string_view prefix) const;
  std::optional<WordText> literal(const Pass& pass, TSNode node) const;
  std::optional<std::string> variable(const Pass& pass, TSNode expansion) const;

  void not_understood(const Pass& pass) {
    if (pass.counted) reading_.understood = false;
  }
  void dynamic(const Pass& pass) {
    if (pass.counted) reading_.dynamic = true;
  }

  std::unique_ptr<TSParser, ParserDelete> parser_;
  ShellReading reading_;
  std::string extra_;                          // the lines of other languages' code, after the rest
  std::int64_t parse_time_left_ = kParseTime;  // microseconds
};

std::string Reader::read_code(std::string_view code, int nesting, bool counted, int depth) {
  const std::string text = join_continued_lines(code);
  Pass pass{{}, nesting, counted, {}, {}};
  if (nesting > kMaxNesting || text.size() > kMaxCommand) {
    not_understood(pass);
    return text;
  }
  // A long text is read a piece at a time, each up to a line feed where one comes in time; a
  // construct that spans two pieces is a syntax error in both.
  std::string out;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.size();
    if (end - begin > kMaxPiece) {
      const std::size_t feed = text.rfind('\n', begin + kMaxPiece - 1);
      end = feed != std::string::npos && feed >= begin ? feed + 1 : begin + kMaxPiece;
      if (feed == std::string::npos || feed < begin) not_understood(pass);
    }
    pass.text = text.substr(begin, end - begin);
    begin = end;
    // A parse that runs out of time (the grammar's error recovery on some texts) ends the
    // reading: the rest is searched as written.
    if (parse_time_left_ <= 0) {
      not_understood(pass);
      out += pass.text;
      continue;
    }
    const auto started = std::chrono::steady_clock::now();
    ts_parser_set_timeout_micros(parser_.get(), static_cast<std::uint64_t>(parse_time_left_));
    const std::unique_ptr<TSTree, TreeDelete> tree(ts_parser_parse_string(
        parser_.get(), nullptr, pass.text.data(), static_cast<std::uint32_t>(pass.text.size())));
    parse_time_left_ -= std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count();
    if (!tree) {
      ts_parser_reset(parser_.get());
      parse_time_left_ = 0;
      not_understood(pass);
      out += pass.text;
      continue;
    }
    const TSNode root = ts_tree_root_node(tree.get());
    if (ts_node_has_error(root)) not_understood(pass);
    out += pass.between(0, ts_node_start_byte(root));
    print(pass, root, out, depth);
    out += pass.between(ts_node_end_byte(root), static_cast<std::uint32_t>(pass.text.size()));
  }
  return out;
}

void Reader::print(Pass& pass, TSNode node, std::string& out, int depth) {
  if (depth > kMaxDepth) {
    not_understood(pass);
    out += pass.of(node);
    return;
  }
  if (is(node, "heredoc_body")) {
    // Its text is data; what it substitutes runs.
    for (const Child& child : children(node)) {
      if (is(child.node, "heredoc_content")) continue;
      out += '\n';
      print(pass, child.node, out, depth + 1);
    }
    out += '\n';
    return;
  }
  if (ts_node_child_count(node) == 0) return print_leaf(pass, node, out);
  if (is(node, "command")) return print_command(pass, node, out, depth);
  if (is(node, "variable_assignment")) return print_assignment(pass, node, out, depth, true);
  if (is(node, "herestring_redirect") || is(node, "heredoc_redirect"))
    return print_input(pass, node, out, depth);
  if (is(node, "string") || is(node, "concatenation")) {
    if (const auto text = literal(pass, node)) {
      out += inert(text->chars());
      return;
    }
  }
  if (is(node, "redirected_statement")) {
    // Its here-strings and here-documents are the input of the command it redirects.
    const std::optional<CodeLanguage> outer = pass.input_code;
    const TSNode body = ts_node_child_by_field_name(node, "body", 4);
    pass.input_code = !ts_node_is_null(body) && is(body, "command")
                          ? command_words(pass, body, {}).shape.reads_code
                          : std::nullopt;
    print_children(pass, node, out, depth);
    pass.input_code = outer;
    return;
  }
  print_children(pass, node, out, depth);
}

void Reader::print_leaf(Pass& pass, TSNode node, std::string& out) {
  const std::string_view text = pass.of(node);
  if (is(node, "word") || is(node, "number")) {
    WordText word;
    word.append_unquoted(text);
    out += inert(word.chars());
  } else if (is(node, "raw_string")) {
    out += inert(inside(text, 1));
  } else if (is(node, "ansi_c_string")) {
    out += inert(decode_ansi_c(inside(text, 2)));
  } else if (is(node, "string_content")) {
    WordText word;
    word.append_double_quoted(text);
    out += inert(word.chars());
  } else if (is(node, "regex")) {
    out += inert(text);
  } else if (!is(node, "comment") && !is(node, "heredoc_content") && !is(node, "heredoc_end")) {
    out += text;
  }
}

void Reader::print_children(Pass& pass, TSNode node, std::string& out, int depth) {
  const std::vector<Child> kids = children(node);
  std::uint32_t at = ts_node_start_byte(node);
  for (std::size_t k = 0; k < kids.size(); ++k) {
    const TSNode child = kids[k].node;
    out += pass.between(at, ts_node_start_byte(child));
    // The grammar takes the "{" of a word such as "{r,}m" for the opening of a group, which it
    // then cannot close: it belongs to the command's name.
    if (is(node, "ERROR") && !ts_node_is_named(child) && is(child, "{") && k + 1 < kids.size() &&
        is(kids[k + 1].node, "command") &&
        ts_node_start_byte(kids[k + 1].node) == ts_node_end_byte(child)) {
      print_command(pass, kids[k + 1].node, out, depth + 1, "{");
      at = ts_node_end_byte(kids[++k].node);
      continue;
    }
    print(pass, child, out, depth + 1);
    at = std::max(at, ts_node_end_byte(child));
  }
  out += pass.between(at, ts_node_end_byte(node));
}

std::optional<std::string> Reader::variable(const Pass& pass, TSNode expansion) const {
  const std::vector<Child> kids = children(expansion);
  const bool simple = is(expansion, "simple_expansion") && kids.size() == 2;
  const bool braced = is(expansion, "expansion") && kids.size() == 3;
  if (!simple && !braced) return std::nullopt;
  const TSNode name = kids[1].node;
  if (!is(name, "variable_name")) return std::nullopt;
  const auto found = pass.variables.find(std::string(pass.of(name)));
  if (found == pass.variables.end()) return std::nullopt;
  return found->second;
}

std::optional<WordText> Reader::literal(const Pass& pass, TSNode node) const {
  WordText text;
  const std::string_view written = pass.of(node);
  if (is(node, "word") || is(node, "number")) {
    text.append_unquoted(written);
  } else if (is(node, "raw_string")) {
    text.append_quoted(inside(written, 1));
  } else if (is(node, "ansi_c_string")) {
    text.append_quoted(decode_ansi_c(inside(written, 2)));
  } else if (is(node, "brace_expression")) {
    text.append_quoted(written);
  } else if (is(node, "simple_expansion") || is(node, "expansion")) {
    const std::optional<std::string> value = variable(pass, node);
    if (!value) return std::nullopt;
    text.append_plain(*value);
  } else if (is(node, "string")) {
    for (const Child& child : children(node)) {
      if (is(child.node, "string_content")) {
        text.append_double_quoted(pass.of(child.node));
      } else if (is(child.node, "simple_expansion") || is(child.node, "expansion")) {
        const std::optional<std::string> value = variable(pass, child.node);
        if (!value) return std::nullopt;
        text.append_quoted(*value);
      } else if (ts_node_is_named(child.node)) {
        return std::nullopt;
      } else if (!is(child.node, "\"")) {
        text.append_double_quoted(pass.of(child.node));
      }
    }
  } else if (is(node, "concatenation")) {
    const std::vector<Child> kids = children(node);
    for (std::size_t k = 0; k < kids.size(); ++k) {
      // $"..." is a string to translate: its text is the string's.
      if (!ts_node_is_named(kids[k].node) && is(kids[k].node, "$") && k + 1 < kids.size() &&
          is(kids[k + 1].node, "string"))
        continue;
      if (!ts_node_is_named(kids[k].node)) {
        text.append_unquoted(pass.of(kids[k].node));
        continue;
      }
      const std::optional<WordText> part = literal(pass, kids[k].node);
      if (!part) return std::nullopt;
      text.append(*part);
    }
  } else {
    return std::nullopt;
  }
  return text;
}

CommandWords Reader::command_words(const Pass& pass, TSNode node, std::string_view prefix) const {
  CommandWords command;
  const std::vector<Child> kids = children(node);
  for (std::size_t k = 0; k < kids.size(); ++k) {
    const std::size_t first = command.words.size();
    TSNode word = kids[k].node;
    if (kids[k].field == "name") word = ts_node_named_child(word, 0);
    const bool is_word =
        (kids[k].field == "name" || kids[k].field == "argument") && !ts_node_is_null(word);
    if (is_word) {
      std::optional<WordText> text = literal(pass, word);
      if (text && kids[k].field == "name" && !prefix.empty()) {
        WordText whole;
        whole.append_plain(prefix);
        whole.append(*text);
        text = std::move(whole);
      }
      if (!text) {
        command.words.push_back({std::string(pass.of(word)), false});
        command.globs.push_back(false);
      } else {
        const bool split = is(word, "simple_expansion") || is(word, "expansion");
        for (const std::string& expanded : text->expand_braces(kMaxBraceWords)) {
          std::size_t at = 0;
          while (at < expanded.size()) {
            std::size_t end = split ? expanded.find_first_of(" \t\n", at) : std::string::npos;
            end = std::min(end, expanded.size());
            if (end > at || !split) {
              command.words.push_back({expanded.substr(at, end - at), true});
              command.globs.push_back(text->has_glob());
            }
            at = end + 1;
          }
          if (expanded.empty() && !split) {
            command.words.push_back({"", true});
            command.globs.push_back(false);
          }
        }
      }
    }
    command.of_child.emplace_back(first, command.words.size());
    command.word_node.push_back(word);
  }
  command.shape = command_shape(command.words);
  return command;
}

void Reader::print_command(Pass& pass, TSNode node, std::string& out, int depth,
                           std::string_view prefix) {
  const CommandWords command = command_words(pass, node, prefix);
  const CommandShape& shape = command.shape;
  for (const std::size_t name : shape.names) {
    if (!command.words[name].literal || command.globs[name]) dynamic(pass);
  }
  // Behind the words that run it (coproc, exec -a NAME, chroot DIR, ...), each program that
  // runs also begins a line of its own.
  std::vector<std::size_t> starts = shape.runners;
  starts.insert(starts.end(), shape.names.begin(), shape.names.end());
  for (const std::size_t start : starts) {
    if (start == 0) continue;
    extra_ += '\n';
    for (std::size_t w = start; w < command.words.size() && command.words[w].literal; ++w) {
      if (w > start) extra_ += ' ';
      extra_ += inert(command.words[w].value);
    }
  }
  for (const CodeWords& code : shape.code) {
    for (std::size_t w = code.first; w < code.last; ++w) {
      if (!command.words[w].literal) dynamic(pass);
    }
  }
  const std::optional<CodeLanguage> outer = pass.input_code;
  pass.input_code = shape.reads_code;
  const std::vector<Child> kids = children(node);
  std::uint32_t at = ts_node_start_byte(node);
  for (std::size_t k = 0; k < kids.size(); ++k) {
    const TSNode child = kids[k].node;
    const auto [first, last] = command.of_child[k];
    // The words of code after its first are written out with it.
    const bool within_code =
        first < last && std::ranges::any_of(shape.code, [first](const CodeWords& c) {
          return first > c.first && first < c.last;
        });
    if (!within_code) out += pass.between(at, ts_node_start_byte(child));
    at = std::max(at, ts_node_end_byte(child));
    if (first == last) {
      if (is(child, "variable_assignment")) {
        print_assignment(pass, child, out, depth + 1, false);
      } else if (ts_node_is_named(child) || !is(child, "$")) {
        print(pass, child, out, depth + 1);
      }
      continue;
    }
    for (std::size_t w = first; w < last; ++w) {
      if (w > first) out += ' ';
      const auto code = std::ranges::find_if(
          shape.code, [w](const CodeWords& c) { return w >= c.first && w < c.last; });
      if (code != shape.code.end()) {
        if (w == code->first) print_code(pass, command, *code, out, depth + 1);
      } else if (shape.lookup_from && w >= *shape.lookup_from &&
                 !command.words[w].value.starts_with('-')) {
        // a name looked up: nothing runs
      } else if (command.words[w].literal) {
        out += inert(command.words[w].value);
      } else {
        print(pass, command.word_node[k], out, depth + 1);
      }
    }
  }
  out += pass.between(at, ts_node_end_byte(node));
  pass.input_code = outer;
}

void Reader::print_code(Pass& pass, const CommandWords& command, const CodeWords& code,
                        std::string& out, int depth) {
  std::string text;
  for (std::size_t w = code.first; w < code.last; ++w) {
    if (!command.words[w].literal) {
      // Not written out: it is dynamic; what it substitutes runs as well.
      for (std::size_t k = 0; k < command.of_child.size(); ++k) {
        if (command.of_child[k].first == w) print(pass, command.word_node[k], out, depth);
      }
      return;
    }
    if (w > code.first) text += ' ';
    text += command.words[w].value;
  }
  const std::size_t skip = std::min(code.skip, text.size());
  out += inert(std::string_view(text).substr(0, skip));
  const std::string_view body = std::string_view(text).substr(skip);
  if (code.language == CodeLanguage::shell) {
    out += ';';
    out += read_code(body, pass.nesting + 1, pass.counted, depth);
    out += ';';
  } else {
    out += inert(body);
    read_other(pass, body, depth);
  }
}

void Reader::read_other(const Pass& pass, std::string_view code, int depth) {
  std::string lines = "\n";
  lines += code;
  for (const std::string& string : code_strings(code)) {
    lines += '\n';
    lines += read_code(string, pass.nesting + 1, false, depth);
  }
  extra_ += lines;
}

void Reader::print_assignment(Pass& pass, TSNode node, std::string& out, int depth,
                              bool remembered) {
  const TSNode name = ts_node_child_by_field_name(node, "name", 4);
  const TSNode value = ts_node_child_by_field_name(node, "value", 5);
  const bool plain = !ts_node_is_null(name) && is(name, "variable_name") &&
                     pass.of(node).find("+=") == std::string_view::npos;
  if (ts_node_is_null(value)) {
    out += pass.of(node);
    if (remembered && plain) pass.variables[std::string(pass.of(name))] = "";
    return;
  }
  out += pass.between(ts_node_start_byte(node), ts_node_start_byte(value));
  const std::optional<WordText> text = literal(pass, value);
  if (text) {
    out += inert(text->chars());
  } else {
    print(pass, value, out, depth + 1);
  }
  if (!remembered || ts_node_is_null(name)) return;
  const std::string key(pass.of(name));
  if (text && plain) {
    pass.variables[key] = text->chars();
  } else {
    pass.variables.erase(key);
  }
}

void Reader::print_input(Pass& pass, TSNode node, std::string& out, int depth) {
  const std::optional<CodeLanguage> language = pass.input_code;
  pass.input_code.reset();
  print_children(pass, node, out, depth);
  pass.input_code = language;
  if (!language) return;
  // What the command reads as its code: the here-string's word, the here-document's text.
  std::string code;
  if (is(node, "herestring_redirect")) {
    const TSNode word = ts_node_named_child(node, 0);
    const std::optional<WordText> text = ts_node_is_null(word) ? std::nullopt : literal(pass, word);
    if (!text) return dynamic(pass);
    code = text->chars();
  } else {
    const std::vector<Child> kids = children(node);
    const auto body =
        std::ranges::find_if(kids, [](const Child& c) { return is(c.node, "heredoc_body"); });
    if (body == kids.end()) return;
    if (ts_node_named_child_count(body->node) > 0 &&
        std::ranges::any_of(children(body->node), [](const Child& c) {
          return ts_node_is_named(c.node) && !is(c.node, "heredoc_content");
        }))
      return dynamic(pass);
    const bool strip_tabs =
        std::ranges::any_of(kids, [](const Child& c) { return is(c.node, "<<-"); });
    for (const char c : pass.of(body->node)) {
      if (strip_tabs && c == '\t' && (code.empty() || code.back() == '\n')) continue;
      code += c;
    }
  }
  if (*language == CodeLanguage::shell) {
    extra_ += '\n';
    extra_ += read_code(code, pass.nesting + 1, pass.counted, depth);
  } else {
    read_other(pass, code, depth);
  }
}

}  // namespace

ShellReading read_shell(std::string_view command) { return Reader().read(command); }

}  // namespace kelvo::computer
