#include "computer/risk.h"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "computer/pattern.h"
#include "computer/shell_reading.h"

namespace kelvo::computer {
namespace {

struct RiskRow {
  std::string_view pattern;
  std::string_view message;
  // The same risks as bash, which runs the commands here, spells them (none for the rows whose
  // pattern already names them); see `bash_pattern`.
  std::string_view bash = {};
  // What the bash forms say where the row's sentence names the Windows form of the risk.
  std::string_view bash_message = {};
  // The row meets every command whose name or code only exists when it runs.
  bool dynamic_runs = false;
};

constexpr std::array<RiskRow, kRiskRowCount> kRows{{
    // The encoded-command switch counts only where the command runs the Windows shell; in bash
    // -e is an ordinary option (set -e, grep -e).
    {R"((?i)\b(?:pwsh|powershell)(?:\.exe)?\b.*?-(e|en|enc|enco|encod|encode|encodedcommand)\b|\b(iex|invoke-expression|frombase64string)\b)",
     "It executes encoded or dynamically constructed instructions.",
     // eval; text piped into a shell (a download, base64 -d ...) or into another interpreter
     // that reads its program from it; a shell given a command substitution to run, a process
     // substitution or a here-document; decoded text made into a command, or written to a
     // script that a shell runs within the next few commands; a fork bomb
     R"((?:^|[^|])\|&?\s*+{wrap}(?:{shell}{end}|{interpreter})|{cmd}(?:eval{end}|)"
     R"((?:{shell}|source|\.)\s++(?:-[^\s;&|]*+\s++){0,16}(?:-\w*c\w*\s++;?(?:\$\(|`)|<\s*+<\(|<\(|<<))|)"
     R"((?:\$\(|`)(?>[^)`b]|\Bb|b(?!ase64\s)){0,256}+\bbase64\s++{decode}|)"
     R"(\bbase64\s++{decode}[^\n;&|>]{0,256}+>[^\n;&|]{0,256}+(?:[;&|]++[^\n;&|]{0,256}+){0,3}?)"
     R"({cmd}(?:{shell}|source|\.)\s|)"
     R"(([\w:.]{1,64}+)\s*+\(\)\s*+\{\s*+\g{-1}\s*+\|\s*+\g{-1}\s*+&)",
     {},
     true},
    {R"((?i)\b(iwr|irm|curl|wget|invoke-webrequest|invoke-restmethod|webclient|httpclient|downloadstring|start-bitstransfer|ssh|scp|sftp|nc|netcat)\b|https?://)",
     "It can send data to or download code from the network.",
     // bash's own network connections (a reverse shell), the relays, copies to another host
     R"(/dev/(?:tcp|udp)/|{cmd}(?:(?:socat|ncat){end}|rsync{words}\s++[\w.@-]++:))"},
    {R"((?i)\.ssh|\.aws|\.azure|\.gnupg|\.env\b|id_rsa|id_ed25519|\.kelvo_key|keychain|credential|login data)",
     "It references protected credentials or private files."},
    {R"((?i)\b(rm|rmdir|del|erase|rd)\b.*(-[a-z]*r|/s|\*)|(?i)Remove-Item\b)",
     "It deletes files or folders.",
     // find's deletions, shred (of a file: a disk's device is row 11's), emptying a file by
     // truncate or a bare redirection, a move onto /dev/null
     R"({cmd}(?:find{words}\s++-(?:delete|(?:exec|execdir|ok|okdir)\s++(?:[^\s;&|]*+/)?)"
     R"((?:rm|rmdir|unlink|shred){end})|shred(?![^\n;&|]{0,256}?/dev/){end}|)"
     R"(truncate{words}\s++(?:-s[ \t]*+|--size(?:=|[ \t]++))0++{end}|mv{words}\s++/dev/null{end})|)"
     R"((?:^|[\n;({]|&&|\|\|)[ \t]*+(?::[ \t]*+)?>\|?[ \t]*+[^\s;&|>])"},
    {R"((?i)\b(reg)\s+(add|delete|import)\b|(?i)\bregedit\b|(?i)(New|Set|Remove)-ItemProperty\b)",
     "It changes the Windows registry.",
     // the desktop's settings database
     R"({cmd}(?:gsettings\s++(?:--schemadir(?:=|\s++)[^\s;&|]++\s++)?{options})"
     R"((?:set|reset|reset-recursively)|dconf\s++(?:write|reset|load)|dconf-editor){end})",
     "It changes the desktop's settings database."},
    {R"((?i)\b(taskkill|kill|pkill|killall)\b|(?i)Stop-Process\b)",
     "It force-stops running programs."},
    {R"((?i)\b(apt|apt-get|yum|dnf|pacman|brew|winget|choco|snap|pip|pip3|npm|gem|cargo)\b.*\b(install|uninstall|remove|purge|add)\b|(?i)\bmsiexec\b|(?i)(Install|Uninstall)-Package\b)",
     "It installs or removes software."},
    {R"((?i)Set-MpPreference|DisableRealtimeMonitoring|Add-MpPreference|(?i)\bnetsh\b.*\bfirewall|(?i)Set-ExecutionPolicy|(?i)\bdefender\b)",
     "It changes security or antivirus settings.",
     // firewalls, SELinux and AppArmor
     R"({cmd}(?:ufw|ip6?tables[-\w]*+|nft|firewall-cmd|setenforce|aa-(?:disable|complain|teardown)){end})"},
    {R"((?i)\b(shutdown|reboot|halt|poweroff)\b|(?i)\b(sc|systemctl|service)\b.*\b(stop|disable|delete|config|mask)\b|(?i)Set-Service\b|(?i)\bnet\s+(user|localgroup)\b|(?i)Set-LocalUser\b)",
     "It changes system settings, services or accounts.",
     // another user's rights, accounts, passwords and scheduled jobs (a listing of one's own
     // jobs aside), and writing to the files that hold them; an elevation tool's name kept in
     // a variable, a transient service run as root
     R"(>\|?\s*+{accounts}|{cmd}(?:(?:export|declare|local|typeset|readonly)\s++{options})?)"
     R"(\w++=(?:[^\s;&|/]*+/){0,32}{elevate}{end}|)"
     R"({cmd}systemd-run{words}\s++--uid(?:=|\s++)(?:0|root){end}|{cmd}(?:(?:{elevate}|passwd|chpasswd|)"
     R"(user(?:add|mod|del)|(?:add|del)user|group(?:add|mod|del)|gpasswd|visudo|vipw|vigr|)"
     R"(crontab(?!\s++-l\b)){end}|)"
     R"((?:tee|sed(?:\s++[^\s;&|]++){0,16}?\s++-(?:i|-in-place)\S*+){words}\s++{accounts}|)"
     R"((?:cp|mv|install|ln|rsync){words}\s++{accounts}\s*+(?:$|[\n;&|)])))"},
    {R"((?i)\b(chmod|chown|icacls|takeown|attrib)\b)", "It changes file permissions or ownership.",
     // file attributes, groups and access lists
     R"({cmd}(?:chattr|chgrp|setfacl){end})"},
    {R"((?i)\bformat(\.com)?\s+[a-z]:|(?i)\b(mkfs(\.\w+)?|diskpart|fdisk)\b($|[^-])|(?i)Clear-Disk|(?i)Format-Volume|(?i)Initialize-Disk|(?i)\bdd\b\s+if=)",
     "It can erase or reformat a disk.",
     // writing to a disk's device (a redirection, dd, tee, shred), wiping or partitioning it;
     // the partition tools' listings only read
     R"(>\|?\s*+{disk}|{cmd}(?:(?:dd{words}\s++of=|(?:tee|shred){words}\s++){disk}|)"
     R"((?:wipefs|blkdiscard|cfdisk|sgdisk|gdisk|mke2fs|mkswap|)"
     R"(sfdisk(?!\s++(?:-l|--list|-d|--dump|-J|--json|-s|--show-size|-V|--verify)\b)|)"
     R"(parted(?!\s++(?:-l|--list)\b)){end}))"},
}};

// The pieces of the bash forms, each named in braces where it stands. Every repetition that
// can meet a long text is bounded or gives nothing back, so an ordinary command, however long,
// stays far within the match limit.
constexpr std::pair<std::string_view, std::string_view> kBashPieces[] = {
    // Where bash takes a word as the command to run: the start of the text or of a line, after a
    // control operator, the opening of a group or a substitution, or a case branch's pattern,
    // and after the words that run the command that follows them (with their options) or set
    // its variables; the command may be named by its path.
    {"{cmd}",
     R"((?:^|[\n;&|({`!]++|(?:\bin|;;&?|;&)\s++\(?[^\s;&|()]++(?:\|[^\s;&|()]++)*+\))[ \t]*+{wrap})"},
    {"{wrap}",
     R"((?:(?:sudo|doas|pkexec|exec|command|builtin|env|nohup|nice|ionice|time|stdbuf|setsid|)"
     R"(watch|then|do|else|elif|if|while|until|xargs)\s++{options}|)"
     R"(timeout\s++{options}\d[\d.]*+[smhd]?\s++|\w++=[^\s;&|]*+\s++){0,8})"
     R"((?:[^\s;&|()<>`'"/]*+/){0,32})"},
    // Options, each with the number that some take (nice -n 10, watch -n 1, timeout -k 5); a
    // command's name never begins with "-", so they give nothing back.
    {"{options}", R"((?:-[^\s;&|]*+\s++(?:\d[\d.]*+[smhd]?\s++)?)*+)"},
    // A command's first few arguments, each tried before the next is taken.
    {"{words}", R"((?:\s++[^\s;&|]++){0,16}?)"},
    // base64's decoding switch, after other options.
    {"{decode}", R"((?:[^\s;&|)`]++\s++){0,8}?(?:-\w*d\w*|--decode)\b)"},
    // A disk's whole device or a partition of it, not a file whose name begins the same way.
    {"{disk}",
     R"(["']?/dev/(?:sd[a-z]{1,2}\d*|(?:x?v|h)d[a-z]\d*|nvme\d+(?:n\d+(?:p\d+)?)?|)"
     R"(mmcblk\d+(?:p\d+)?|md\d+|dm-\d+|(?:mapper|disk/by-[\w-]+)/[^\s;&|)`'"]++)(?:["']|{end}))"},
    // The files of accounts, passwords, other users' rights and the system's scheduled jobs.
    {"{accounts}",
     R"(["']?/etc/(?:sudoers(?:\.d/[^\s;&|)`'"]*+)?|passwd|shadow|gshadow|group|)"
     R"((?:ana)?crontab|cron\.(?:d|hourly|daily|weekly|monthly)(?:/[^\s;&|)`'"]*+)?)(?:["']|{end}))"},
    // The tools that run a command as another user.
    {"{elevate}", "(?:sudo|sudoedit|su|doas|pkexec|runuser|run0)"},
    {"{shell}", "(?:ba|da|z|k|mk|c|tc|fi|a)?sh"},
    // An interpreter with options alone, which reads its program from its input.
    {"{interpreter}",
     R"((?:python[\d.]*+|perl|ruby|node(?:js)?|php[\d.]*+|lua[\d.]*+)(?:[ \t]++-[^\s;&|]*+)*+)"
     R"([ \t]*+(?:$|[\n;&|)`]))"},
    // The end of a command's name.
    {"{end}", R"((?:\s|$|[;&|)`]))"},
};

// A row's bash forms as a pattern: its pieces put in, and letter case kept, as bash keeps it.
std::string bash_pattern(std::string_view forms) {
  std::string pattern(forms);
  for (const auto& [name, piece] : kBashPieces) {
    for (std::size_t at = pattern.find(name); at != std::string::npos;
         at = pattern.find(name, at + piece.size())) {
      pattern.replace(at, name.size(), piece);
    }
  }
  return pattern;
}

class CompiledRiskPatterns final : public RiskPatterns {
 public:
  CompiledRiskPatterns() {
    rows_.reserve(kRows.size());
    for (const RiskRow& row : kRows) {
      CompiledRow& compiled = rows_.emplace_back(Pattern(row.pattern, kWhat));
      if (!row.bash.empty()) compiled.bash.emplace(bash_pattern(row.bash), kWhat);
    }
  }

  RowMatch match_row(std::size_t row, const RiskInput& command) const override {
    const CompiledRow& compiled = rows_.at(row);
    const RiskRow& texts = kRows.at(row);
    const std::string_view bash_message =
        texts.bash_message.empty() ? texts.message : texts.bash_message;
    const ShellReading& reading = command.reading;
    // A command that only exists when it runs can be any of them.
    if (texts.dynamic_runs && reading.dynamic) return {PatternMatch::Match, texts.message};
    // The row's own pattern, in the text and in what bash makes of its words (searched once
    // where the two are the same).
    const PatternMatch table = compiled.pattern.search(command.text);
    if (table == PatternMatch::Match) return {PatternMatch::Match, texts.message};
    const PatternMatch read = command.as_written ? table : compiled.pattern.search(reading.text);
    if (read == PatternMatch::Match) return {PatternMatch::Match, texts.message};
    // The bash forms look at the commands that will run; where bash's grammar could not read
    // the command, at the whole text too.
    PatternMatch bash = PatternMatch::None;
    if (compiled.bash) {
      bash = compiled.bash->search(reading.text);
      if (bash != PatternMatch::Match && !reading.understood && !command.as_written) {
        const PatternMatch whole = compiled.bash->search(command.text);
        if (whole != PatternMatch::None) bash = whole;
      }
    }
    if (bash == PatternMatch::Match) return {PatternMatch::Match, bash_message};
    if (table == PatternMatch::LimitReached || read == PatternMatch::LimitReached)
      return {PatternMatch::LimitReached, texts.message};
    if (bash == PatternMatch::LimitReached) return {PatternMatch::LimitReached, bash_message};
    return {};
  }

  std::string_view message(std::size_t row) const override { return kRows.at(row).message; }

 private:
  static constexpr std::string_view kWhat = "valid risk pattern";
  struct CompiledRow {
    explicit CompiledRow(Pattern p) : pattern(std::move(p)) {}
    Pattern pattern;
    std::optional<Pattern> bash;
  };
  std::vector<CompiledRow> rows_;
};

}  // namespace

const RiskPatterns& risk_patterns() {
  static const CompiledRiskPatterns table;
  return table;
}

RiskInput::RiskInput(std::string_view command)
    : text(command), reading(read_shell(command)), as_written(reading.text == text) {}

std::optional<std::string_view> risk_message(std::string_view command) {
  const RiskPatterns& table = risk_patterns();
  const RiskInput input(command);
  for (std::size_t row = 0; row < kRiskRowCount; ++row) {
    if (const RowMatch found = table.match_row(row, input); found.match != PatternMatch::None)
      return found.message;
  }
  return std::nullopt;
}

}  // namespace kelvo::computer
