#include "shell/commands/dispatcher.h"

#include <future>
#include <set>
#include <thread>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "base/catch_all.h"
#include "support/log_capture.h"
#include "support/test_app.h"

namespace kelvo::shell::commands {
namespace {

using nlohmann::json;

TEST(CommandTable, EachNameOnceAndTheSoundServersCallsAsTasks) {
  std::set<std::string_view> names;
  for (const Command& c : command_table()) {
    EXPECT_TRUE(names.insert(c.name).second) << c.name << " is in the table twice";
    // A sound server that does not answer holds up no window.
    if (c.name == "audio_devices") {
      EXPECT_EQ(c.kind, Kind::Async);
    }
  }
  EXPECT_TRUE(names.contains("audio_devices"));
}

TEST(Dispatcher, UnknownNamesAreNotFound) {
  testing::TestApp t;
  ASSERT_FALSE(t.setup());
  for (const char* name :
       {"Get_prefs", "GET_PREFS", "get_prefs ", "", "nope", "New_conversation"}) {
    auto r = t.host.invoke(name, json::object());
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), fmt::format("Command {} not found", name));
  }
}

TEST(Dispatcher, RegisteredCommandsAnswer) {
  testing::TestApp t;
  ASSERT_FALSE(t.setup());
  set_conversation(*t.app.state, "c1");
  auto cleared = t.host.invoke("new_conversation", json::object(), "overlay");
  ASSERT_TRUE(cleared);
  EXPECT_TRUE(std::get<nlohmann::ordered_json>(*cleared).is_null());
  EXPECT_FALSE(prefs_snapshot(*t.app.state).conversation_id);

  auto prefs = t.host.invoke("get_prefs", json::object());
  ASSERT_TRUE(prefs);
  EXPECT_EQ(std::get<nlohmann::ordered_json>(*prefs).dump(),
            R"({"last_seen":null,"hotkey":"CommandOrControl+Shift+Space","voice_mode":"push",)"
            R"("speak_replies":true,"autostart":true,"conversation_id":null,"input_device":null,)"
            R"("output_device":null,"agent_name":null,"last_server":null,"computer_access":false,)"
            R"("data_access":false,"auto_approve_checks":true,"device_key":null})");
}

TEST(Args, ReadersAndTheirErrorTexts) {
  struct Case {
    const char* args;
    std::function<std::optional<std::string>(const Args&)> read;  // the error, if any
    std::optional<std::string> error;
  };
  auto err = [](auto result) -> std::optional<std::string> {
    if (result) return std::nullopt;
    return result.error();
  };
  const std::vector<Case> cases = {
      {R"({"message": "hi"})", [&](const Args& a) { return err(a.text("message")); }, std::nullopt},
      {R"({})", [&](const Args& a) { return err(a.text("message")); },
       "invalid args `message` for command `chat`: command chat missing required key message"},
      {R"({"message": null})", [&](const Args& a) { return err(a.text("message")); },
       "invalid args `message` for command `chat`: invalid type: null, expected a string"},
      {R"({"message": 5})", [&](const Args& a) { return err(a.text("message")); },
       "invalid args `message` for command `chat`: invalid type: integer `5`, expected a string"},
      {R"({})", [&](const Args& a) { return err(a.optional_text("requestId")); }, std::nullopt},
      {R"({"requestId": null})", [&](const Args& a) { return err(a.optional_text("requestId")); },
       std::nullopt},
      {R"({"links": ["a", 1]})", [&](const Args& a) { return err(a.optional_texts("links")); },
       "invalid args `links` for command `chat`: invalid type: integer `1`, expected a string"},
      {R"({"links": "a"})", [&](const Args& a) { return err(a.optional_texts("links")); },
       "invalid args `links` for command `chat`: invalid type: string \"a\", expected a sequence"},
      {R"({"on": "yes"})", [&](const Args& a) { return err(a.flag("on")); },
       "invalid args `on` for command `chat`: invalid type: string \"yes\", expected a boolean"},
      {R"({"mode": "Push"})", [&](const Args& a) { return err(a.voice_mode("mode")); },
       "invalid args `mode` for command `chat`: unknown variant `Push`, expected one of `push`, "
       "`wake`, `handsfree`"},
      {R"({"state": "dancing"})", [&](const Args& a) { return err(a.character_state("state")); },
       "invalid args `state` for command `chat`: unknown variant `dancing`, expected one of "
       "`idle`, `listening`, `thinking`, `working`, `researching`, `coding`, `writing`, "
       "`waiting`, `speaking`, `success`, `error`, `sleeping`"},
      {R"({"choices": null})", [&](const Args& a) { return err(a.any("choices")); }, std::nullopt},
      {R"({})", [&](const Args& a) { return err(a.any("choices")); },
       "invalid args `choices` for command `chat`: command chat missing required key choices"},
      {R"({"update": {"autostart": 1}})",
       [&](const Args& a) { return err(a.prefs_update("update")); },
       "invalid args `update` for command `chat`: invalid type for `autostart`: number, expected "
       "a boolean"},
  };
  for (const auto& c : cases) {
    const json object = json::parse(c.args);
    Args args("chat", object, "main");
    EXPECT_EQ(c.read(args), c.error) << c.args;
  }
}

}  // namespace
}  // namespace kelvo::shell::commands

namespace kelvo::shell::commands {
namespace {

TEST(Dispatcher, AsyncCommandsRunAsTasksOthersOnTheCallingThread) {
  testing::TestApp t;
  ASSERT_FALSE(t.setup());
  for (const auto& [name, async] : std::vector<std::pair<std::string, bool>>{
           {"get_prefs", false}, {"session", false}, {"conversations", true}}) {
    std::promise<std::thread::id> answered_on;
    platform::Invocation invocation{
        name,
        json::object(),
        "main",
        [&](platform::CommandResult) { answered_on.set_value(std::this_thread::get_id()); },
        {}};
    ASSERT_TRUE(invoke_handler(t.app, std::move(invocation))) << name;
    auto future = answered_on.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready) << name;
    EXPECT_EQ(future.get() != std::this_thread::get_id(), async) << name;
  }
}

TEST(Dispatcher, ABodyThatThrowsAnswersOurTextAndTheProgramGoesOn) {
  auto& log = testing::LogCapture::instance();
  testing::TestApp t;
  ASSERT_FALSE(t.setup());
  const Work throws = [](app::App&, const Args&) -> platform::CommandResult {
    throw std::runtime_error("boom");
  };
  for (Kind kind : {Kind::Async, Kind::Sync}) {
    log.clear();
    std::promise<platform::CommandResult> answer;
    int answers = 0;
    run_command(t.app, Command{"explode", kind, throws},
                {"explode",
                 json::object(),
                 "main",
                 [&](platform::CommandResult r) {
                   if (++answers == 1) answer.set_value(std::move(r));
                 },
                 {}});
    auto future = answer.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(future.get(), std::unexpected(std::string(base::kUnexpectedFailure)));
    t.runtime.wait_idle();
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(
        log.contains(log::Level::Error, log::kApp, "command explode: uncaught exception: boom"));
  }
  // The task pool still serves commands.
  auto listed = t.host.invoke("get_prefs", json::object());
  EXPECT_TRUE(listed);
}

}  // namespace
}  // namespace kelvo::shell::commands
