#include "computer/task_texts.h"

#include <array>
#include <utility>

#include "base/utf8.h"
#include "computer/run_task.h"

namespace kelvo::computer {
namespace {

constexpr std::size_t kSummaryCharacters = 160;

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Any text in the value, the values of its objects and lists included.
bool any_text_has_nul(const nlohmann::json& value) {
  if (value.is_string()) return has_nul(value.get_ref<const std::string&>());
  if (!value.is_structured()) return false;
  for (const auto& item : value)
    if (any_text_has_nul(item)) return true;
  return false;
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

// Each text by the tools' own reading, so that what is shown is what the tool gets.
std::string task_detail(const server::DeviceTask& task) {
  const nlohmann::json& args = task.args;
  if (task.kind == "read_file" || task.kind == "list_files") return text_argument(args, "path");
  if (task.kind == "run_command") return text_argument(args, "command");
  if (task.kind == "find_files") {
    std::string pattern = text_argument(args, "pattern");
    const std::string path = text_argument(args, "path");
    return path.empty() ? pattern : pattern + "  (in " + path + ")";
  }
  return {};
}

bool holds_nul(const server::DeviceTask& task) {
  return has_nul(task.kind) || has_nul(task.reason) || any_text_has_nul(task.args);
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
