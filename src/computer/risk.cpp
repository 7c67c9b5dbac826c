#include "computer/risk.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvo::computer {
namespace {

struct RiskRow {
  std::string_view pattern;
  std::string_view message;
};

constexpr std::array<RiskRow, kRiskRowCount> kRows{{
    {R"((?i)-(e|en|enc|enco|encod|encode|encodedcommand)\b|\b(iex|invoke-expression|frombase64string)\b)",
     "It executes encoded or dynamically constructed instructions."},
    {R"((?i)\b(iwr|irm|curl|wget|invoke-webrequest|invoke-restmethod|webclient|httpclient|downloadstring|start-bitstransfer|ssh|scp|sftp|nc|netcat)\b|https?://)",
     "It can send data to or download code from the network."},
    {R"((?i)\.ssh|\.aws|\.azure|\.gnupg|\.env\b|id_rsa|id_ed25519|\.kelvo_key|keychain|credential|login data)",
     "It references protected credentials or private files."},
    {R"((?i)\b(rm|rmdir|del|erase|rd)\b.*(-[a-z]*r|/s|\*)|(?i)Remove-Item\b)",
     "It deletes files or folders."},
    {R"((?i)\b(reg)\s+(add|delete|import)\b|(?i)\bregedit\b|(?i)(New|Set|Remove)-ItemProperty\b)",
     "It changes the Windows registry."},
    {R"((?i)\b(taskkill|kill|pkill|killall)\b|(?i)Stop-Process\b)",
     "It force-stops running programs."},
    {R"((?i)\b(apt|apt-get|yum|dnf|pacman|brew|winget|choco|snap|pip|pip3|npm|gem|cargo)\b.*\b(install|uninstall|remove|purge|add)\b|(?i)\bmsiexec\b|(?i)(Install|Uninstall)-Package\b)",
     "It installs or removes software."},
    {R"((?i)Set-MpPreference|DisableRealtimeMonitoring|Add-MpPreference|(?i)\bnetsh\b.*\bfirewall|(?i)Set-ExecutionPolicy|(?i)\bdefender\b)",
     "It changes security or antivirus settings."},
    {R"((?i)\b(shutdown|reboot|halt|poweroff)\b|(?i)\b(sc|systemctl|service)\b.*\b(stop|disable|delete|config|mask)\b|(?i)Set-Service\b|(?i)\bnet\s+(user|localgroup)\b|(?i)Set-LocalUser\b)",
     "It changes system settings, services or accounts."},
    {R"((?i)\b(chmod|chown|icacls|takeown|attrib)\b)",
     "It changes file permissions or ownership."},
    {R"((?i)\bformat(\.com)?\s+[a-z]:|(?i)\b(mkfs(\.\w+)?|diskpart|fdisk)\b($|[^-])|(?i)Clear-Disk|(?i)Format-Volume|(?i)Initialize-Disk|(?i)\bdd\b\s+if=)",
     "It can erase or reformat a disk."},
}};

// Bounds the backtracking work of one search. Ordinary commands, even long ones, stay far below
// it; a text built to make a pattern backtrack reaches it and counts as a match.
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
  return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(length));
}

class CompiledRiskPatterns final : public RiskPatterns {
 public:
  CompiledRiskPatterns() {
    std::unique_ptr<pcre2_compile_context, CompileContextFree> compile(
        pcre2_compile_context_create(nullptr));
    // "." stops at a line feed only, whatever the library was built with.
    pcre2_set_newline(compile.get(), PCRE2_NEWLINE_LF);
    constexpr std::uint32_t options =
        PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_INVALID_UTF;
    for (const RiskRow& row : kRows) {
      int error = 0;
      PCRE2_SIZE offset = 0;
      pcre2_code* code =
          pcre2_compile(reinterpret_cast<PCRE2_SPTR>(row.pattern.data()), row.pattern.size(),
                        options, &error, &offset, compile.get());
      if (code == nullptr) throw std::logic_error("valid risk pattern: " + pcre2_error_text(error));
      // Without the JIT (an unsupported processor) the interpreter runs under the same limit.
      pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
      codes_.emplace_back(code);
    }
    match_context_.reset(pcre2_match_context_create(nullptr));
    pcre2_set_match_limit(match_context_.get(), kMatchLimit);
  }

  RiskMatch match_row(std::size_t row, std::string_view text) const override {
    pcre2_code* code = codes_.at(row).get();
    std::unique_ptr<pcre2_match_data, MatchDataFree> data(
        pcre2_match_data_create_from_pattern(code, nullptr));
    // The match context is only read by a search, so the threads can share it.
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                               data.get(), match_context_.get());
    if (rc >= 0) return RiskMatch::Match;
    if (rc == PCRE2_ERROR_NOMATCH) return RiskMatch::None;
    // The match, depth and heap limits and the JIT stack: the search ran out of room.
    return RiskMatch::LimitReached;
  }

  std::string_view message(std::size_t row) const override { return kRows.at(row).message; }

 private:
  std::vector<std::unique_ptr<pcre2_code, CodeFree>> codes_;
  std::unique_ptr<pcre2_match_context, MatchContextFree> match_context_;
};

}  // namespace

const RiskPatterns& risk_patterns() {
  static const CompiledRiskPatterns table;
  return table;
}

std::optional<std::string_view> risk_message(std::string_view command) {
  const RiskPatterns& table = risk_patterns();
  for (std::size_t row = 0; row < kRiskRowCount; ++row) {
    if (table.match_row(row, command) != RiskMatch::None) return table.message(row);
  }
  return std::nullopt;
}

}  // namespace kelvo::computer
