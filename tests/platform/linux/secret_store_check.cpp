// The Secret Service credential store against a real gnome-keyring (tests/real/secret_store.sh
// runs this inside a private D-Bus session), and against a session bus that does not exist.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "platform/linux/secret_store.h"
#include "server/session_store.h"
#include "shell/commands/dispatcher.h"
#include "shell/setup.h"
#include "support/agent_server.h"
#include "support/canned_agent.h"
#include "support/test_app.h"

namespace kelvo::platform::linux_impl {
namespace {

constexpr const char* kService = "com.halvern.kelvo.test";

TEST(SecretStore, WritesReadsOverwritesAndErases) {
  SecretStore store;
  auto absent = store.read(kService, "session");
  ASSERT_TRUE(absent) << absent.error().detail;
  EXPECT_FALSE(*absent);
  ASSERT_TRUE(store.erase(kService, "session"));  // absent: still a success

  const std::string secret = "{\"token\":\"t-1\",\"note\":\"ünïcode\"}";
  ASSERT_TRUE(store.write(kService, "session", secret));
  ASSERT_TRUE(store.write(kService, "other", "second"));
  auto read = store.read(kService, "session");
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(**read, secret);

  ASSERT_TRUE(store.write(kService, "session", "replaced"));
  read = store.read(kService, "session");
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(**read, "replaced");
  auto elsewhere = store.read("com.halvern.kelvo.other", "session");  // another service
  ASSERT_TRUE(elsewhere);
  EXPECT_FALSE(*elsewhere);

  ASSERT_TRUE(store.erase(kService, "session"));
  read = store.read(kService, "session");
  ASSERT_TRUE(read);
  EXPECT_FALSE(*read);
  read = store.read(kService, "other");  // the other user's entry is untouched
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(**read, "second");
}

// Signing in through the dispatcher stores the session in the keyring; the next start of the
// program (a new app with a new store) is signed in to the same server.
TEST(SecretStore, TheSessionSurvivesARestart) {
  testing::AgentServer server;
  testing::install_canned_agent(server, {std::chrono::milliseconds(1), std::chrono::milliseconds(50)});
  testing::TestApp first;
  SecretStore first_store;
  shell::App app({first.host, first_store, first.folders, first.browser, first.tray, first.shortcuts,
                  first.autostart, first.notifications},
                 first.runtime, {});
  app.context = &first.context;
  first.host.set_command_handler(
      [&](Invocation inv) { return shell::commands::invoke_handler(app, std::move(inv)); });
  first.host.run_event_loop([&] { return shell::setup_app(app); });
  ASSERT_FALSE(first.host.setup_error());
  auto signed_in = first.host.invoke(
      "sign_in", nlohmann::json{{"serverUrl", server.url()}, {"email", "me"}, {"password", "pw"}});
  ASSERT_TRUE(signed_in) << signed_in.error();
  first.runtime.shutdown();

  SecretStore second_store;
  auto loaded = server::load_session(second_store);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->server_url, server.url());
  ASSERT_TRUE(server::clear_session(second_store));
  EXPECT_FALSE(server::load_session(second_store));
}

TEST(SecretStore, LockedCollectionIsToldApart) {
  SecretStore store;
  ASSERT_TRUE(store.write(kService, "locked", "hidden"));
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_NE(service, nullptr);
  SecretCollection* collection = secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(collection, nullptr);
  GList* objects = g_list_append(nullptr, collection);
  ASSERT_TRUE(secret_service_lock_sync(service, objects, nullptr, nullptr, &error));
  g_list_free(objects);
  g_object_unref(collection);
  g_object_unref(service);

  auto read = store.read(kService, "locked");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, StoreFailure::Locked) << read.error().detail;
}

TEST(SecretStoreNoService, EveryOperationSaysSo) {
  SecretStore store;
  auto read = store.read(kService, "session");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, StoreFailure::NoService) << read.error().detail;
  auto written = store.write(kService, "session", "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, StoreFailure::NoService) << written.error().detail;
  auto erased = store.erase(kService, "session");
  ASSERT_FALSE(erased);
  EXPECT_EQ(erased.error().kind, StoreFailure::NoService) << erased.error().detail;
}

}  // namespace
}  // namespace kelvo::platform::linux_impl
