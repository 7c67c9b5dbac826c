#pragma once
// A canned agent on the loopback server: any e-mail and password sign in; chat streams a short
// reply with a few progress events; conversations, notifications and the other endpoints give
// small plausible answers. Once the computer checks in with computer and data access on, the
// task poll hands out the tasks given, in order (by default one "list_files" task of the home
// folder).
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/agent_server.h"

namespace kelvo::testing {

struct CannedTiming {
  std::chrono::milliseconds step{80};         // between the pieces of a chat reply
  std::chrono::milliseconds long_poll{5000};  // how long the task poll holds before "no tasks"
};

inline constexpr const char* kCannedTaskId = "canned-task-1";
// What a voice turn's reply says, unless told otherwise.
inline constexpr const char* kCannedVoiceReply = "The canned agent heard you.";

// The one task handed out when no others are given.
nlohmann::json canned_task();

// `tasks`: gives the task objects that the polls hand out ("id", "kind", "args", "reason"),
// asked at each poll; none given, the one "list_files" task of id kCannedTaskId. `voice_reply`:
// the text of every voice turn's reply.
using CannedTaskSource = std::function<std::vector<nlohmann::json>()>;
void install_canned_agent(AgentServer& server, CannedTiming timing = {},
                          CannedTaskSource tasks = {}, std::string voice_reply = kCannedVoiceReply);

}  // namespace kelvo::testing
