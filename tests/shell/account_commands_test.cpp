#include <gtest/gtest.h>

#include <thread>

#include "server/auth/address.h"
#include "server/session_store.h"
#include "shell/account.h"
#include "shell/commands/dispatcher.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace kelvo::shell {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

ordered_json value(const platform::CommandResult& r) { return std::get<ordered_json>(*r); }

// A command's answer as the page gets it, with what the host had done by then.
struct Answer {
  std::mutex mu;
  std::optional<platform::CommandResult> result;
  size_t expired_events = 0;  // session-expired events emitted before the answer
  bool on_main_thread = false;
};

// Invokes `name` while the credential store holds every call (a keyring still starting or
// waiting on its unlock prompt). The dispatcher must come back at once with the store call
// waiting elsewhere and nothing answered, and the main loop must keep running.
std::shared_ptr<Answer> invoke_while_the_store_waits(testing::TestApp& t, const char* name) {
  auto answer = std::make_shared<Answer>();
  t.credentials.hold();
  platform::Invocation invocation{name,
                                  json::object(),
                                  "main",
                                  [&t, answer](platform::CommandResult r) {
                                    std::lock_guard lock(answer->mu);
                                    answer->result = std::move(r);
                                    answer->expired_events =
                                        t.host.events_named("session-expired").size();
                                    answer->on_main_thread = t.host.on_main_thread();
                                  },
                                  {}};
  EXPECT_TRUE(commands::invoke_handler(t.app, std::move(invocation)));
  for (int i = 0; i < 500 && t.credentials.waiting() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(t.credentials.waiting(), 1) << name << ": the store call is not pending";
  bool ran = false;
  t.host.post_to_main([&] { ran = true; });
  t.host.drain();
  EXPECT_TRUE(ran);
  std::lock_guard lock(answer->mu);
  EXPECT_FALSE(answer->result) << name << " answered before the store did";
  return answer;
}

// Lets the store answer and runs the main loop until the command has answered.
platform::CommandResult release_and_wait(testing::TestApp& t, Answer& answer) {
  t.credentials.release();
  for (int i = 0; i < 2500; ++i) {
    t.host.drain();
    {
      std::lock_guard lock(answer.mu);
      if (answer.result) return *answer.result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::unexpected(std::string("test: no answer in time"));
}

TEST(AccountCommands, SignOutEndsTheSessionEverywhere) {
  testing::TestApp t;
  ASSERT_TRUE(server::save_session(t.credentials, {"https://a.example", "tok"}));
  ASSERT_FALSE(t.setup());
  set_conversation(*t.app.state, "c1");
  EXPECT_EQ(value(t.host.invoke("session", json::object())).dump(),
            R"({"server_url":"https://a.example"})");
  const auto generation = t.app.computer->generation.load();

  for (int i = 0; i < 2; ++i) {  // idempotent
    auto r = t.host.invoke("sign_out", json::object());
    ASSERT_TRUE(r);
    EXPECT_TRUE(value(r).is_null());
  }
  EXPECT_FALSE(t.credentials.entry(server::kCredentialService, server::kCredentialUser));
  EXPECT_TRUE(value(t.host.invoke("session", json::object())).is_null());
  EXPECT_FALSE(prefs_snapshot(*t.app.state).conversation_id);
  EXPECT_EQ(t.host.events_named("session-expired").size(), 2u);
  EXPECT_TRUE(t.host.events_named("session-expired")[0].payload.is_null());
  EXPECT_EQ(t.app.computer->generation.load(), generation + 2);
}

TEST(AccountCommands, SignOutWaitsForTheStoreOffTheMainThread) {
  testing::TestApp t;
  ASSERT_TRUE(server::save_session(t.credentials, {"https://a.example", "tok"}));
  ASSERT_FALSE(t.setup());
  set_conversation(*t.app.state, "c1");

  auto answer = invoke_while_the_store_waits(t, "sign_out");
  // The entry goes first; until then the session stands.
  EXPECT_EQ(session_info(t.app), "https://a.example");
  EXPECT_TRUE(t.host.events_named("session-expired").empty());

  auto r = release_and_wait(t, *answer);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(value(r).is_null());
  EXPECT_EQ(answer->expired_events, 1u);  // the event reaches the pages before the answer
  EXPECT_TRUE(answer->on_main_thread);
  EXPECT_FALSE(session_info(t.app));
  EXPECT_FALSE(prefs_snapshot(*t.app.state).conversation_id);
  EXPECT_FALSE(t.credentials.entry(server::kCredentialService, server::kCredentialUser));
}

TEST(AccountCommands, ResetWaitsForTheStoreOffTheMainThread) {
  struct Case {
    std::optional<platform::StoreFailure> failure;
    std::optional<std::string> error;  // the command's, if it fails
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt},
      {platform::StoreFailure{platform::StoreFailure::Failed, "denied"},
       "Couldn't clear your sign-in from the keychain: denied"},
  };
  for (const Case& c : cases) {
    testing::TestApp t;
    ASSERT_TRUE(server::save_session(t.credentials, {"https://a.example", "tok"}));
    ASSERT_FALSE(t.setup());
    t.credentials.fail_with(c.failure);

    auto answer = invoke_while_the_store_waits(t, "reset_computer");
    EXPECT_EQ(t.autostart.enabled(), false);  // the step before the store's is done
    EXPECT_FALSE(std::filesystem::exists(t.data_dir() / "reset.pending"));
    EXPECT_EQ(t.host.restarts(), 0);

    auto r = release_and_wait(t, *answer);
    EXPECT_TRUE(answer->on_main_thread);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.error);
      EXPECT_FALSE(std::filesystem::exists(t.data_dir() / "reset.pending"));
      EXPECT_EQ(t.host.restarts(), 0);
    } else {
      ASSERT_TRUE(r) << r.error();
      EXPECT_TRUE(value(r).is_null());
      EXPECT_EQ(testing::read_file(t.data_dir() / "reset.pending"), "reset");
      EXPECT_EQ(t.host.restarts(), 1);
      EXPECT_FALSE(t.credentials.entry(server::kCredentialService, server::kCredentialUser));
    }
  }
}

TEST(AccountCommands, DefaultServerIsTheSettingWithoutFinalSlash) {
  testing::TestApp t;
  ASSERT_FALSE(t.setup());
  auto r = t.host.invoke("default_server", json::object());
  ASSERT_TRUE(r);
  EXPECT_EQ(value(r), server::default_server());
  EXPECT_FALSE(server::default_server().ends_with('/'));
}

TEST(AccountCommands, OpenUrlChecksTheAddressAndReportsABrowserFailure) {
  auto& log = testing::LogCapture::instance();
  testing::TestApp t;
  ASSERT_FALSE(t.setup());
  ASSERT_TRUE(t.host.invoke("open_url", json{{"url", "HTTPS://Example.ORG"}}));
  EXPECT_EQ(t.browser.opened(), std::vector<std::string>{"https://example.org/"});

  for (const char* refused : {"mailto:a@example.org", "file:///etc/passwd", "javascript:1"}) {
    auto r = t.host.invoke("open_url", json{{"url", refused}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "That isn't a web address (http:// or https://).");
  }
  EXPECT_EQ(t.browser.opened().size(), 1u);

  log.clear();
  t.browser.fail_with("no handler");
  auto failed = t.host.invoke("open_url", json{{"url", "https://example.org/x"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Couldn't open your browser. The link is https://example.org/x");
  EXPECT_TRUE(log.contains(log::Level::Warn, log::kApp, "open browser: no handler"));
}

}  // namespace
}  // namespace kelvo::shell
