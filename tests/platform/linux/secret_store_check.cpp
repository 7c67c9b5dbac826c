// The Secret Service credential store against a real gnome-keyring (tests/real/secret_store.sh
// runs this inside a private D-Bus session, without a display), against a session bus that does
// not exist, and against the keyring's unlock prompt on a display where a user answers it
// (tests/real/secret_store_prompt.sh).
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "computer/computer.h"
#include "platform/linux/pulse_audio_host.h"
#include "platform/linux/secret_store.h"
#include "server/session_store.h"
#include "shell/account.h"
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

// A start of the program on the headless fakes, with the real credential store.
struct RealStoreStart {
  RealStoreStart()
      : app({t.host, store, t.folders, t.browser, t.tray, t.shortcuts, t.autostart, t.notifications,
             nullptr, nullptr, nullptr, std::make_shared<platform::linux_impl::PulseAudioHost>()},
            t.runtime, {}) {
    app.context = &t.context;
    shell::connect_shell(app);
    t.host.set_command_handler(
        [this](Invocation inv) { return shell::commands::invoke_handler(app, std::move(inv)); });
    t.host.run_event_loop([this] { return shell::setup_app(app); });
  }
  ~RealStoreStart() {  // no task outlives the app
    if (app.computer) computer::stop_computer_loop(*app.computer);
    t.runtime.shutdown();
  }
  testing::TestApp t;
  SecretStore store;
  app::App app;
};

// Locks the default collection, as a keyring that was not unlocked at log-in is.
void lock_default_collection() {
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
}

// Whether the keyring holds an entry of the program's session, locked or not (without asking
// to unlock it).
bool session_entry_exists() {
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("service"),
                      const_cast<char*>(server::kCredentialService.data()));
  g_hash_table_insert(attributes, const_cast<char*>("user"),
                      const_cast<char*>(server::kCredentialUser.data()));
  GError* error = nullptr;
  GList* found =
      secret_service_search_sync(nullptr, nullptr, attributes, SECRET_SEARCH_NONE, nullptr, &error);
  g_hash_table_unref(attributes);
  if (error) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
  const bool exists = found != nullptr;
  g_list_free_full(found, g_object_unref);
  return exists;
}

// Signing in through the dispatcher stores the session in the keyring; the next start of the
// program (a new app with a new store) is signed in to the same server, until it signs out.
TEST(SecretStore, TheSessionSurvivesARestart) {
  testing::AgentServer server;
  testing::install_canned_agent(server,
                                {std::chrono::milliseconds(1), std::chrono::milliseconds(50)});
  {
    RealStoreStart first;
    ASSERT_FALSE(first.t.host.setup_error());
    auto signed_in = first.t.host.invoke(
        "sign_in",
        nlohmann::json{{"serverUrl", server.url()}, {"email", "me"}, {"password", "pw"}});
    ASSERT_TRUE(signed_in) << signed_in.error();
  }

  RealStoreStart second;
  ASSERT_FALSE(second.t.host.setup_error());
  EXPECT_EQ(shell::session_info(second.app), server.url());
  // Signing out and resetting delete the entry (their store calls run off the main thread).
  auto signed_out = second.t.host.invoke("sign_out", nlohmann::json::object());
  ASSERT_TRUE(signed_out) << signed_out.error();
  EXPECT_FALSE(server::load_session(second.store));
  ASSERT_TRUE(server::save_session(second.store, {server.url(), "tok"}));
  auto reset = second.t.host.invoke("reset_computer", nlohmann::json::object());
  ASSERT_TRUE(reset) << reset.error();
  EXPECT_EQ(second.t.host.restarts(), 1);
  EXPECT_FALSE(server::load_session(second.store));
}

// Without a display the keyring cannot ask the user to unlock it: reading and erasing are
// "locked" failures (not "no entry", not erased), a start is signed out, and the entries stay. Runs
// last: the keyring stays locked.
TEST(SecretStore, ALockedKeyringThatCannotBeUnlockedIsNeitherReadNorErased) {
  SecretStore store;
  ASSERT_TRUE(store.write(kService, "locked", "hidden"));
  ASSERT_TRUE(server::save_session(store, {"https://kept.example", "tok"}));
  lock_default_collection();

  auto read = store.read(kService, "locked");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, StoreFailure::Locked) << read.error().detail;
  auto erased = store.erase(server::kCredentialService, server::kCredentialUser);
  ASSERT_FALSE(erased);  // not deleted, so not a success
  EXPECT_EQ(erased.error().kind, StoreFailure::Locked) << erased.error().detail;

  RealStoreStart start;
  ASSERT_FALSE(start.t.host.setup_error());
  EXPECT_FALSE(shell::session_info(start.app));
  EXPECT_TRUE(session_entry_exists());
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

// The user answers each unlock prompt of the keyring as the script says: refusing the first two,
// giving the password to the next two.
TEST(SecretStorePrompt, AStartUnlocksTheKeyringWhenTheUserAgrees) {
  SecretStore store;
  ASSERT_TRUE(server::save_session(store, {"https://asked.example", "tok"}));
  lock_default_collection();

  // Refused: a failed read, not an absent entry.
  auto read = store.read(server::kCredentialService, server::kCredentialUser);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, StoreFailure::Locked) << read.error().detail;
  {  // refused at a start: signed out, the entry kept
    RealStoreStart refused;
    ASSERT_FALSE(refused.t.host.setup_error());
    EXPECT_FALSE(shell::session_info(refused.app));
    EXPECT_TRUE(session_entry_exists());
  }
  // Unlocked at the prompt: the stored session is read.
  RealStoreStart agreed;
  ASSERT_FALSE(agreed.t.host.setup_error());
  EXPECT_EQ(shell::session_info(agreed.app), "https://asked.example");

  // Deleting from a locked keyring asks as well; unlocked, the entry goes.
  lock_default_collection();
  ASSERT_TRUE(server::clear_session(store));
  EXPECT_FALSE(session_entry_exists());
}

}  // namespace
}  // namespace kelvo::platform::linux_impl
