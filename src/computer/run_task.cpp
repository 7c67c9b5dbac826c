#include "computer/run_task.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "base/utf8.h"
#include "computer/tools/command.h"
#include "computer/tools/files.h"
#include "computer/tools/outcome.h"
#include "computer/tools/paths.h"
#include "computer/tools/profile.h"
#include "computer/tools/system.h"

namespace kelvo::computer {
namespace {

namespace fs = std::filesystem;
using Home = std::optional<fs::path>;

// A tool that works inside the home folder: a missing argument is refused by the tool itself,
// before the home folder is asked for.
template <class Tool>
TaskOutcome in_home(std::string_view required, const Home& home, Tool tool) {
  if (!required.empty() && !home) return tools::outcome_error(tools::kHomeUnavailable);
  return tool(home.value_or(fs::path()));
}

TaskOutcome read_file(const nlohmann::json& args, const Home& home) {
  const std::string path = text_argument(args, "path");
  return in_home(path, home, [&](const fs::path& h) { return tools::read_file(path, h); });
}

TaskOutcome list_files(const nlohmann::json& args, const Home& home) {
  const std::string path = text_argument(args, "path");
  return in_home(path, home, [&](const fs::path& h) { return tools::list_files(path, h); });
}

TaskOutcome find_files(const nlohmann::json& args, const Home& home) {
  const std::string pattern = text_argument(args, "pattern");
  const std::string path = text_argument(args, "path");
  return in_home(pattern, home,
                 [&](const fs::path& h) { return tools::find_files(pattern, path, h); });
}

TaskOutcome system_info(const nlohmann::json&, const Home&) { return tools::system_info(); }

TaskOutcome run_command(const nlohmann::json& args, const Home&) {
  return tools::run_command(tools::read_command_args(args));
}

TaskOutcome scan_profile(const nlohmann::json&, const Home& home) {
  return in_home("scan", home, [](const fs::path& h) { return tools::scan_profile(h); });
}

using Tool = TaskOutcome (*)(const nlohmann::json&, const Home&);
constexpr std::array<std::pair<std::string_view, Tool>, 6> kTools{{
    {"read_file", read_file},
    {"list_files", list_files},
    {"find_files", find_files},
    {"system_info", system_info},
    {"run_command", run_command},
    {"scan_profile", scan_profile},
}};

}  // namespace

std::string text_argument(const nlohmann::json& args, std::string_view name) {
  if (!args.is_object()) return {};
  const auto it = args.find(name);
  if (it == args.end() || !it->is_string()) return {};
  return std::string(base::trim_space(it->get_ref<const std::string&>()));
}

TaskOutcome run_task(std::string_view kind, const nlohmann::json& args, const Home& home) {
  for (const auto& [name, tool] : kTools)
    if (name == kind) return tool(args, home);
  return tools::outcome_error(
      fmt::format("Kelvo doesn't know how to do \"{}\" on this computer.", kind));
}

std::optional<fs::path> user_home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return fs::path(home);
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir == '/')
    return fs::path(found->pw_dir);
  return std::nullopt;
}

}  // namespace kelvo::computer
