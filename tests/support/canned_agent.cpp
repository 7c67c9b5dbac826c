#include "support/canned_agent.h"

#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/mp3_fixture.h"

namespace kelvo::testing {
namespace {

std::string now_rfc3339() {
  const std::time_t t = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

Reply json(const nlohmann::json& value, int status = 200) {
  return Reply::json(value.dump(), status);
}

// The reply of POST /voice/turn; asked to speak, it carries its text spoken (espeak-ng and lame,
// when they are installed).
Reply voice_turn_reply(const RecordedRequest& request, const std::string& text) {
  nlohmann::json reply = {
      {"transcript", "(spoken words)"}, {"reply", text}, {"conversation_id", "conv-1"}};
  bool speak = false;
  for (const auto& part : request.parts)
    speak = speak || (part.name == "speak" && part.content == "true");
  if (const std::string mp3 = speak ? speech_mp3(text) : std::string(); !mp3.empty())
    reply["audio_b64"] = to_base64(mp3);
  return json(reply);
}

std::string event(const nlohmann::json& value) { return "data: " + value.dump() + "\n\n"; }

// The reply of POST /chat/stream: the conversation, a status line, the text in pieces, done.
Reply chat_reply(const RecordedRequest& request, std::chrono::milliseconds step) {
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  const std::string message =
      body.is_object() && body.value("message", nlohmann::json()).is_string()
          ? body["message"].get<std::string>()
          : std::string();
  const std::string conversation =
      body.is_object() && body.value("conversation_id", nlohmann::json()).is_string()
          ? body["conversation_id"].get<std::string>()
          : "conv-1";
  const std::string text = "This is the canned agent. You said: \"" + message + "\".";
  Reply reply = Reply::streamed({});
  reply.chunks.push_back({event({{"type", "conversation"}, {"conversation_id", conversation}})});
  reply.chunks.push_back({event({{"type", "status"}, {"text", "Thinking\u2026"}}), step * 4});
  for (std::size_t at = 0; at < text.size(); at += 12)
    reply.chunks.push_back({event({{"type", "text"}, {"delta", text.substr(at, 12)}}), step});
  reply.chunks.push_back({event({{"type", "done"},
                                 {"reply", text},
                                 {"conversation_id", conversation},
                                 {"pending_action", nullptr}}),
                          step});
  return reply;
}

bool matches(std::string_view path, std::string_view prefix, std::string_view suffix) {
  return path.size() > prefix.size() + suffix.size() && path.starts_with(prefix) &&
         path.ends_with(suffix);
}

// The computer-task side: once this computer checks in with computer and data access on, each
// poll hands out the first of the tasks that needs the user's approval and that the computer
// has not reported on, as a queue keeps a task until the computer reports on it (a poll of a
// loop that a re-arm replaced may have taken it unhandled); after the last one polls find
// nothing.
struct CannedTasks {
  std::mutex mu;
  bool access = false;
  CannedTaskSource source;
  std::set<std::string> reported;

  void checked_in(const RecordedRequest& r) {
    const auto body = nlohmann::json::parse(r.body, nullptr, false);
    std::lock_guard lock(mu);
    access = body.is_object() && body.value("computer_access", false) &&
             body.value("data_access", false);
  }
  void report(std::string_view id) {
    std::lock_guard lock(mu);
    reported.insert(std::string(id));
  }
  std::optional<Reply> task() {
    std::lock_guard lock(mu);
    if (!access) return std::nullopt;
    for (const nlohmann::json& task : source()) {
      if (reported.contains(task.value("id", ""))) continue;
      nlohmann::json handed = task;
      handed["created_at"] = 0;
      return json({{"tasks", nlohmann::json::array({handed})}});
    }
    return std::nullopt;
  }
};

Reply answer(const RecordedRequest& r, const CannedTiming& timing, CannedTasks& tasks,
             const std::string& voice_reply) {
  const std::string& p = r.path;
  const bool post = r.method == "POST";
  if (post && p == "/auth/token") return json({{"token", "canned-session"}});
  if (post && p == "/chat/stream") return chat_reply(r, timing.step);
  if (post && p == "/chat/regenerate")
    return json({{"reply", "Here is the canned reply, rewritten."}, {"conversation_id", "conv-1"}});
  if (post && p == "/confirm")
    return json({{"executed", true}, {"result", "Done."}, {"pending_action", nullptr}});
  if (post && (matches(p, "/chat/requests/", "/cancel") ||
               matches(p, "/api/activity/", "/decline") || matches(p, "/meetings/", "/finish")))
    return json(nlohmann::json::object());
  if (post && matches(p, "/api/runs/", "/cancel")) return json({{"cancelled", true}});
  if (p == "/api/conversations")
    return json({{"conversations",
                  nlohmann::json::array(
                      {{{"id", "conv-1"}, {"title", "Welcome"}, {"updated_at", now_rfc3339()}}})}});
  if (matches(p, "/api/conversations/", "/messages"))
    return json(
        {{"messages", nlohmann::json::array({{{"role", "user"}, {"content", "Hello"}},
                                             {{"role", "assistant"},
                                              {"content", "Hello from the canned agent."}}})}});
  if (p == "/notifications")
    return json(nlohmann::json::array({{{"id", "brief-1"},
                                        {"kind", "brief"},
                                        {"title", "Morning brief"},
                                        {"text", "Nothing urgent today."},
                                        {"at", now_rfc3339()}}}));
  if (post && matches(p, "/api/news/", "/status")) return json({{"message", "Saved for later."}});
  if (post && matches(p, "/api/news/", "/announce"))
    return json(
        {{"text", "Here is the news from the canned agent."}, {"conversation_id", "conv-1"}});
  if (p == "/voice/options")
    return json({{"voices", nlohmann::json::array({{{"id", "voice-1"}, {"name", "Aria"}}})},
                 {"next_page_token", nullptr}});
  if (post && p == "/voice/settings") return json({{"saved", true}});
  if (post && (p == "/voice/speak" || p == "/voice/preview"))
    return json({{"detail", "The canned agent has no voice."}}, 501);
  if (post && p == "/voice/turn") return voice_turn_reply(r, voice_reply);
  if (p == "/desktop/config") return json({{"agent_name", "Kelvo"}, {"user_name", "Tester"}});
  if (p == "/desktop/languages")
    return json({{"languages", {"en"}}, {"options", {"en", "de", "fr"}}, {"max", 3}});
  if (p == "/appearance") return json(nlohmann::json::object());
  if (post && p == "/meetings") return json({{"id", "meeting-1"}, {"title", "Canned meeting"}});
  if (post && matches(p, "/meetings/", "/audio")) return Reply::text("", 202);
  if (post && p == "/desktop/device") {
    tasks.checked_in(r);
    return json(
        {{"id", "device-1"}, {"name", "this computer"}, {"platform", "linux"}, {"online", true}});
  }
  if (p == "/desktop/tasks") {
    if (auto task = tasks.task()) return *task;
    Reply none = json({{"tasks", nlohmann::json::array()}});
    none.chunks[0].delay = timing.long_poll;  // a long poll that finds nothing
    return none;
  }
  if (post && p.starts_with("/desktop/tasks/")) {
    tasks.report(std::string_view(p).substr(std::string_view("/desktop/tasks/").size()));
    return Reply::text("", 204);
  }
  return json({{"detail", "Not Found"}}, 404);
}

}  // namespace

nlohmann::json canned_task() {
  return {{"id", kCannedTaskId},
          {"kind", "list_files"},
          {"args", {{"path", "~"}}},
          {"reason", "The canned agent would like to see your home folder."}};
}

void install_canned_agent(AgentServer& server, CannedTiming timing, CannedTaskSource source,
                          std::string voice_reply) {
  auto tasks = std::make_shared<CannedTasks>();
  tasks->source = std::move(source);
  if (!tasks->source) tasks->source = [] { return std::vector<nlohmann::json>{canned_task()}; };
  server.otherwise([timing, tasks, voice_reply = std::move(voice_reply)](const RecordedRequest& r) {
    return answer(r, timing, *tasks, voice_reply);
  });
}

}  // namespace kelvo::testing
