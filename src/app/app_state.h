#pragma once
// The application's main state object and the only ways to read and change the preferences.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/voice_status.h"
#include "base/guarded.h"
#include "server/prefs.h"
#include "server/records/notice.h"
#include "server/requests/registry.h"
#include "server/session.h"

namespace kelvo::app {

struct AppState {
  AppState(std::filesystem::path state_path, std::optional<server::Session> session,
           server::Prefs prefs);

  const std::filesystem::path state_path;
  server::RequestSlot active_request;
  base::Guarded<std::optional<server::Session>> current_session;
  base::Guarded<server::Prefs> prefs;  // changed only through the update_prefs family
  base::Guarded<VoiceStatus> voice_status_cache;
  base::Guarded<std::optional<WakeWordInfo>> wake_word;
  base::Guarded<std::optional<std::string>> mic_problem;
  base::Guarded<std::vector<server::Notice>> recent_briefs;  // newest first, at most 5
  base::Guarded<std::optional<std::uint64_t>> read_aloud_job;
  std::atomic<bool> wake_loading{false};
  base::Guarded<RestState> rest{RestState::Awake};
};

server::Prefs prefs_snapshot(const AppState& state);
// The stored assistant name unless it is blank, else "Kelvo".
std::string agent_name(const AppState& state);

// The update_prefs family: each changes the record, saves it under the lock (a failed save is
// logged and the change stays in memory) and returns a copy of the new record.
server::Prefs set_conversation_from_stream(AppState& state, const std::string& id);
server::Prefs set_conversation(AppState& state, std::optional<std::string> id);
server::Prefs set_last_seen(AppState& state, std::string at);
server::Prefs set_selected_conversation(AppState& state, std::string id);
server::Prefs record_sign_in_server(AppState& state, std::string server_url);
server::Prefs clear_conversation(AppState& state);
server::Prefs save_voice_mode(AppState& state, server::VoiceMode mode);
server::Prefs save_agent_name(AppState& state, const std::string& name);
server::Prefs apply_prefs_update(AppState& state, const server::PrefsUpdate& update);
server::Prefs save_device_key(AppState& state, std::string key);

}  // namespace kelvo::app
