#include "server/prefs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/json_text.h"
#include "base/utf8.h"

namespace kelvo::server {
namespace {

using nlohmann::json;

std::string os_error(std::string_view step, const std::filesystem::path& path) {
  return std::string(step) + " " + path.string() + ": " + std::strerror(errno);
}

// A field reader: false when the value has the wrong type.
bool read_text(const json& v, std::string& out) {
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}
bool read_opt_text(const json& v, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}
bool read_bool(const json& v, bool& out) {
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}
bool read_mode(const json& v, server::VoiceMode& out) {
  auto mode = server::voice_mode_from_json(v);
  if (!mode) return false;
  out = *mode;
  return true;
}

std::optional<Prefs> decode_prefs(const json& j) {
  if (!j.is_object()) return std::nullopt;
  Prefs p = default_prefs();
  for (const auto& [key, v] : j.items()) {
    bool ok = true;
    if (key == "last_seen")
      ok = read_opt_text(v, p.last_seen);
    else if (key == "hotkey")
      ok = read_text(v, p.hotkey);
    else if (key == "voice_mode")
      ok = read_mode(v, p.voice_mode);
    else if (key == "speak_replies")
      ok = read_bool(v, p.speak_replies);
    else if (key == "autostart")
      ok = read_bool(v, p.autostart);
    else if (key == "conversation_id")
      ok = read_opt_text(v, p.conversation_id);
    else if (key == "input_device")
      ok = read_opt_text(v, p.input_device);
    else if (key == "output_device")
      ok = read_opt_text(v, p.output_device);
    else if (key == "agent_name")
      ok = read_opt_text(v, p.agent_name);
    else if (key == "last_server")
      ok = read_opt_text(v, p.last_server);
    else if (key == "computer_access")
      ok = read_bool(v, p.computer_access);
    else if (key == "data_access")
      ok = read_bool(v, p.data_access);
    else if (key == "auto_approve_checks")
      ok = read_bool(v, p.auto_approve_checks);
    else if (key == "device_key")
      ok = read_opt_text(v, p.device_key);
    if (!ok) return std::nullopt;
  }
  return p;
}

json opt(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

// Writes all of `data` to `fd`.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

Prefs default_prefs() { return Prefs{}; }

nlohmann::ordered_json to_json(const Prefs& p) {
  nlohmann::ordered_json j;
  j["last_seen"] = opt(p.last_seen);
  j["hotkey"] = p.hotkey;
  j["voice_mode"] = server::voice_mode_name(p.voice_mode);
  j["speak_replies"] = p.speak_replies;
  j["autostart"] = p.autostart;
  j["conversation_id"] = opt(p.conversation_id);
  j["input_device"] = opt(p.input_device);
  j["output_device"] = opt(p.output_device);
  j["agent_name"] = opt(p.agent_name);
  j["last_server"] = opt(p.last_server);
  j["computer_access"] = p.computer_access;
  j["data_access"] = p.data_access;
  j["auto_approve_checks"] = p.auto_approve_checks;
  j["device_key"] = opt(p.device_key);
  return j;
}

std::string prefs_file_text(const Prefs& prefs) {
  return to_json(prefs).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Prefs load_prefs(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return default_prefs();
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !base::is_valid_utf8(text)) return default_prefs();
  auto parsed = base::parse_strict_json(text);
  if (!parsed) return default_prefs();
  return decode_prefs(*parsed).value_or(default_prefs());
}

std::expected<void, std::string> save_prefs(const std::filesystem::path& path, const Prefs& prefs) {
  const std::filesystem::path folder = path.parent_path();
  std::error_code ec;
  if (!folder.empty()) {
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected("create folder " + folder.string() + ": " + ec.message());
  }
  const std::string text = prefs_file_text(prefs);
  std::filesystem::path tmp = path;
  tmp.replace_extension("json.tmp");

  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(os_error("open", tmp));
  bool ok = ::fchmod(fd, 0600) == 0 && write_all(fd, text) && ::fsync(fd) == 0;
  std::string failure = ok ? std::string() : os_error("write", tmp);
  if (::close(fd) != 0 && ok) {
    ok = false;
    failure = os_error("close", tmp);
  }
  if (!ok) return std::unexpected(failure);
  if (::rename(tmp.c_str(), path.c_str()) != 0) return std::unexpected(os_error("rename", tmp));
  // Make the rename itself durable.
  int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

std::expected<PrefsUpdate, std::string> decode_prefs_update(const nlohmann::json& j) {
  if (!j.is_object())
    return std::unexpected("invalid type: " + std::string(j.type_name()) +
                           ", expected struct PrefsUpdate");
  PrefsUpdate u;
  auto type_error = [](const std::string& key, const json& v, std::string_view expected) {
    return std::unexpected("invalid type for `" + key + "`: " + std::string(v.type_name()) +
                           ", expected " + std::string(expected));
  };
  for (const auto& [key, v] : j.items()) {
    if (v.is_null()) continue;
    auto text = [&](std::optional<std::string>& out) -> bool {
      if (!v.is_string()) return false;
      out = v.get<std::string>();
      return true;
    };
    auto flag = [&](std::optional<bool>& out) -> bool {
      if (!v.is_boolean()) return false;
      out = v.get<bool>();
      return true;
    };
    if (key == "hotkey") {
      if (!text(u.hotkey)) return type_error(key, v, "a string");
    } else if (key == "voice_mode") {
      auto mode = server::voice_mode_from_json(v);
      if (!mode && mode.error().unknown_name) return std::unexpected(mode.error().text);
      if (!mode) return type_error(key, v, "a voice mode");
      u.voice_mode = *mode;
    } else if (key == "speak_replies") {
      if (!flag(u.speak_replies)) return type_error(key, v, "a boolean");
    } else if (key == "autostart") {
      if (!flag(u.autostart)) return type_error(key, v, "a boolean");
    } else if (key == "input_device") {
      if (!text(u.input_device)) return type_error(key, v, "a string");
    } else if (key == "output_device") {
      if (!text(u.output_device)) return type_error(key, v, "a string");
    } else if (key == "computer_access") {
      if (!flag(u.computer_access)) return type_error(key, v, "a boolean");
    } else if (key == "data_access") {
      if (!flag(u.data_access)) return type_error(key, v, "a boolean");
    } else if (key == "auto_approve_checks") {
      if (!flag(u.auto_approve_checks)) return type_error(key, v, "a boolean");
    }
  }
  return u;
}

}  // namespace kelvo::server
