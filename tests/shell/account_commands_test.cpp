#include <gtest/gtest.h>

#include "server/auth/address.h"
#include "server/session_store.h"
#include "support/log_capture.h"
#include "support/test_app.h"

namespace kelvo::shell {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

ordered_json value(const platform::CommandResult& r) { return std::get<ordered_json>(*r); }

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
