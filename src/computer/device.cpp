#include "computer/device.h"

#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <span>
#include <sstream>

#include "app/app.h"
#include "app/app_state.h"
#include "base/log.h"
#include "base/utf8.h"
#include "server/requests/ids.h"

namespace kelvo::computer {
namespace {

constexpr std::size_t kKeyBytes = 32;

// Fills `out` from the kernel's generator, retrying interrupted and short reads.
bool fill_random(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

std::string host_name() {
  std::array<char, HOST_NAME_MAX + 1> buffer{};
  if (gethostname(buffer.data(), buffer.size() - 1) != 0) return {};
  return std::string(buffer.data());
}

std::string read_os_release() {
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream file(path, std::ios::binary);
    if (!file) continue;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }
  return {};
}

// One value of an os-release line: quoted in double or single quotes, or bare; a backslash
// escapes the next character inside double quotes and in bare values.
std::string unquote(std::string_view value) {
  std::string out;
  if (!value.empty() && value.front() == '\'') {
    value.remove_prefix(1);
    const std::size_t end = value.find('\'');
    return std::string(value.substr(0, end));
  }
  const bool quoted = !value.empty() && value.front() == '"';
  if (quoted) value.remove_prefix(1);
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (quoted && c == '"') break;
    if (c == '\\' && i + 1 < value.size()) {
      out += value[++i];
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace

std::optional<std::string> ensure_device_key(app::App& app) {
  const server::Prefs prefs = app::prefs_snapshot(*app.state);
  if (prefs.device_key && prefs.device_key->size() >= kKeyBytes) return *prefs.device_key;
  std::array<std::uint8_t, kKeyBytes> bytes{};
  if (!fill_random(bytes)) {
    log::warn(log::kComputer, "couldn't make a device key: {}", std::strerror(errno));
    return std::nullopt;
  }
  std::string key = server::hex_lower(bytes);
  app::save_device_key(*app.state, key);
  return key;
}

std::string os_version_from(std::string_view os_release) {
  std::string pretty, name, version_id;
  std::istringstream lines{std::string(os_release)};
  for (std::string line; std::getline(lines, line);) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos || line.starts_with('#')) continue;
    const std::string key(base::trim_space(std::string_view(line).substr(0, equals)));
    const std::string value(
        base::trim_space(unquote(base::trim_space(std::string_view(line).substr(equals + 1)))));
    if (key == "PRETTY_NAME")
      pretty = value;
    else if (key == "NAME")
      name = value;
    else if (key == "VERSION_ID")
      version_id = value;
  }
  if (!pretty.empty()) return pretty;
  if (name.empty()) return version_id;
  return version_id.empty() ? name : name + " " + version_id;
}

server::DeviceCheckIn check_in_body(app::App& app, const std::string& device_key) {
  const server::Prefs prefs = app::prefs_snapshot(*app.state);
  return server::DeviceCheckIn{
      .device_key = device_key,
      .name = host_name(),
      .os_version = os_version_from(read_os_release()),
      .computer_access = prefs.computer_access,
      .data_access = prefs.computer_access && prefs.data_access,
  };
}

bool report_task(const server::ApiClient& client, const std::string& device_key,
                 std::string_view task_id, std::string_view status, const TaskOutcome* outcome,
                 std::optional<std::string> error) {
  server::TaskReport report;
  report.device_key = device_key;
  report.status = std::string(status);
  if (outcome) {
    report.outcome = server::TaskReport::Outcome{
        .output = outcome->output,
        .exit_code = outcome->exit_code,
        .data = outcome->data.value_or(nlohmann::json()),
    };
    if (!outcome->error.empty()) report.error = outcome->error;
  }
  if (error) report.error = std::move(error);
  const auto sent = server::report_task(client, task_id, report);
  if (sent) return false;
  if (sent.error().kind == server::ApiError::Kind::Status && sent.error().status == 409)
    return false;
  log::warn(log::kComputer, "report task {} ({}): {}", task_id, status,
            server::user_message(sent.error()));
  return true;
}

}  // namespace kelvo::computer
