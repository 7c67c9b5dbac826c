#include "computer/pattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <cstdint>
#include <stdexcept>

namespace kelvo::computer {
namespace {

// Bounds the backtracking work of one search. Ordinary texts, even long ones, stay far below
// it; a text built to make a pattern backtrack reaches it.
constexpr std::uint32_t kMatchLimit = 100'000;

struct CodeFree {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchContextFree {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct CompileContextFree {
  void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

std::string pcre2_error_text(int code) {
  std::array<PCRE2_UCHAR, 256> buffer{};
  const int length = pcre2_get_error_message(code, buffer.data(), buffer.size());
  if (length < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer.data()),
                     static_cast<std::size_t>(length));
}

}  // namespace

struct Pattern::Impl {
  std::unique_ptr<pcre2_code, CodeFree> code;
  std::unique_ptr<pcre2_match_context, MatchContextFree> match_context;
};

Pattern::Pattern(std::string_view pattern, std::string_view what)
    : impl_(std::make_unique<Impl>()) {
  std::unique_ptr<pcre2_compile_context, CompileContextFree> compile(
      pcre2_compile_context_create(nullptr));
  // "." stops at a line feed only, whatever the library was built with.
  pcre2_set_newline(compile.get(), PCRE2_NEWLINE_LF);
  constexpr std::uint32_t options =
      PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_INVALID_UTF;
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   options, &error, &offset, compile.get());
  if (code == nullptr) throw std::logic_error(std::string(what) + ": " + pcre2_error_text(error));
  impl_->code.reset(code);
  // Without the JIT (an unsupported processor) the interpreter runs under the same limit.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  impl_->match_context.reset(pcre2_match_context_create(nullptr));
  pcre2_set_match_limit(impl_->match_context.get(), kMatchLimit);
}

Pattern::~Pattern() = default;
Pattern::Pattern(Pattern&&) noexcept = default;
Pattern& Pattern::operator=(Pattern&&) noexcept = default;

PatternMatch Pattern::search(std::string_view text) const {
  pcre2_code* code = impl_->code.get();
  std::unique_ptr<pcre2_match_data, MatchDataFree> data(
      pcre2_match_data_create_from_pattern(code, nullptr));
  // The match context is only read by a search, so the threads can share it.
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                             data.get(), impl_->match_context.get());
  if (rc >= 0) return PatternMatch::Match;
  if (rc == PCRE2_ERROR_NOMATCH) return PatternMatch::None;
  // The match, depth and heap limits and the JIT stack: the search ran out of room.
  return PatternMatch::LimitReached;
}

}  // namespace kelvo::computer
