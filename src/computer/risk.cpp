#include "computer/risk.h"

#include <array>
#include <vector>

#include "computer/pattern.h"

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

class CompiledRiskPatterns final : public RiskPatterns {
 public:
  CompiledRiskPatterns() {
    patterns_.reserve(kRows.size());
    for (const RiskRow& row : kRows) patterns_.emplace_back(row.pattern, "valid risk pattern");
  }

  RiskMatch match_row(std::size_t row, std::string_view text) const override {
    switch (patterns_.at(row).search(text)) {
      case PatternMatch::None: return RiskMatch::None;
      case PatternMatch::Match: return RiskMatch::Match;
      case PatternMatch::LimitReached: break;
    }
    return RiskMatch::LimitReached;
  }

  std::string_view message(std::size_t row) const override { return kRows.at(row).message; }

 private:
  std::vector<Pattern> patterns_;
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
