#include "app/app_state.h"

#include "base/log.h"
#include "base/utf8.h"

namespace kelvo::app {
namespace {

template <typename Change>
server::Prefs update_prefs(AppState& state, Change&& change) {
  return state.prefs.with([&](server::Prefs& prefs) {
    change(prefs);
    if (auto saved = server::save_prefs(state.state_path, prefs); !saved)
      log::warn(log::kApp, "couldn't save prefs: {}", saved.error());
    return prefs;
  });
}

}  // namespace

AppState::AppState(std::filesystem::path path, std::optional<server::Session> session,
                   server::Prefs initial)
    : state_path(std::move(path)), current_session(std::move(session)) {
  VoiceStatus status;
  status.mode = initial.voice_mode;
  voice_status_cache.set(std::move(status));
  prefs.set(std::move(initial));
}

server::Prefs prefs_snapshot(const AppState& state) { return state.prefs.get(); }

std::string agent_name(const AppState& state) {
  auto name = state.prefs.with([](const server::Prefs& p) { return p.agent_name; });
  if (name && !base::trim_space(*name).empty()) return *name;
  return "Kelvo";
}

server::Prefs set_conversation_from_stream(AppState& state, const std::string& id) {
  return update_prefs(state, [&](server::Prefs& p) { p.conversation_id = id; });
}

server::Prefs set_conversation(AppState& state, std::optional<std::string> id) {
  return update_prefs(state, [&](server::Prefs& p) { p.conversation_id = std::move(id); });
}

server::Prefs set_last_seen(AppState& state, std::string at) {
  return update_prefs(state, [&](server::Prefs& p) { p.last_seen = std::move(at); });
}

server::Prefs set_selected_conversation(AppState& state, std::string id) {
  return update_prefs(state, [&](server::Prefs& p) { p.conversation_id = std::move(id); });
}

server::Prefs record_sign_in_server(AppState& state, std::string server_url) {
  return update_prefs(state, [&](server::Prefs& p) {
    p.conversation_id.reset();
    p.last_server = std::move(server_url);
  });
}

server::Prefs clear_conversation(AppState& state) {
  return update_prefs(state, [](server::Prefs& p) { p.conversation_id.reset(); });
}

server::Prefs save_voice_mode(AppState& state, server::VoiceMode mode) {
  return update_prefs(state, [&](server::Prefs& p) { p.voice_mode = mode; });
}

server::Prefs save_agent_name(AppState& state, const std::string& name) {
  return update_prefs(state, [&](server::Prefs& p) { p.agent_name = name; });
}

server::Prefs apply_prefs_update(AppState& state, const server::PrefsUpdate& u) {
  return update_prefs(state, [&](server::Prefs& p) {
    if (u.hotkey) p.hotkey = *u.hotkey;
    if (u.speak_replies) p.speak_replies = *u.speak_replies;
    if (u.autostart) p.autostart = *u.autostart;
    auto device = [](const std::string& name) {
      return name.empty() ? std::nullopt : std::optional<std::string>(name);
    };
    if (u.input_device) p.input_device = device(*u.input_device);
    if (u.output_device) p.output_device = device(*u.output_device);
    if (u.computer_access) {
      p.computer_access = *u.computer_access;
      if (!p.computer_access) p.data_access = false;
    }
    if (u.data_access) p.data_access = *u.data_access && p.computer_access;
    if (u.auto_approve_checks) p.auto_approve_checks = *u.auto_approve_checks;
  });
}

server::Prefs save_device_key(AppState& state, std::string key) {
  return update_prefs(state, [&](server::Prefs& p) { p.device_key = std::move(key); });
}

}  // namespace kelvo::app
