#include "computer/task_texts.h"

#include <array>
#include <utility>

#include "base/utf8.h"

namespace kelvo::computer {
namespace {

constexpr std::size_t kSummaryCharacters = 160;

std::string string_member(const nlohmann::json& args, const char* name) {
  if (!args.is_object()) return {};
  const auto it = args.find(name);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

bool needs_data_access(std::string_view kind) {
  return kind == "read_file" || kind == "list_files" || kind == "find_files" ||
         kind == "run_command" || kind == "scan_profile";
}

std::string task_title(std::string_view kind) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kTitles{{
      {"read_file", "Read a file"},
      {"list_files", "List a folder"},
      {"find_files", "Find files"},
      {"run_command", "Run a command"},
      {"system_info", "Check system health"},
      {"scan_profile", "Learn from your apps and folders"},
  }};
  for (const auto& [name, title] : kTitles)
    if (name == kind) return std::string(title);
  return "Do something";
}

std::string task_detail(const server::DeviceTask& task) {
  const nlohmann::json& args = task.args;
  if (task.kind == "read_file" || task.kind == "list_files") return string_member(args, "path");
  if (task.kind == "run_command") return string_member(args, "command");
  if (task.kind == "find_files") {
    std::string pattern = string_member(args, "pattern");
    const std::string path = string_member(args, "path");
    return path.empty() ? pattern : pattern + "  (in " + path + ")";
  }
  return {};
}

std::string summary_line(std::string_view text) {
  std::string_view line = base::trim_space(text);
  if (const std::size_t feed = line.find('\n'); feed != std::string_view::npos) {
    line = line.substr(0, feed);
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  std::size_t characters = 0;
  for (std::size_t at = 0; at < line.size(); ++at) {
    if ((static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) continue;  // continuation byte
    if (characters == kSummaryCharacters) return std::string(line.substr(0, at)) + "\u2026";
    ++characters;
  }
  return std::string(line);
}

std::string task_summary(const TaskOutcome& outcome) {
  if (outcome.ok) {
    if (base::trim_space(outcome.output).empty()) return "Done";
    return "Done \u2014 " + summary_line(outcome.output);
  }
  return "Failed \u2014 " + summary_line(outcome.error.empty() ? outcome.output : outcome.error);
}

}  // namespace kelvo::computer
