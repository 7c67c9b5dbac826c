#include "server/session_store.h"

#include <gtest/gtest.h>

#include "platform/fake/memory_credential_store.h"

namespace kelvo::server {
namespace {

TEST(SessionCodec, WritesCompactInOrderAndReadsLeniently) {
  EXPECT_EQ(encode_session({"https://a.example", "t\"k"}),
            R"({"server_url":"https://a.example","token":"t\"k"})");
  const std::vector<std::pair<std::string, std::optional<Session>>> cases = {
      {R"({"token":"t","server_url":"u","extra":1})", Session{"u", "t"}},
      {R"({"server_url":"u"})", std::nullopt},
      {R"({"server_url":"u","token":"t","token":"t2"})", std::nullopt},
      {R"({"server_url":"u","token":5})", std::nullopt},
      {"not json", std::nullopt},
      {R"(["u","t"])", std::nullopt},
  };
  for (const auto& [text, session] : cases) EXPECT_EQ(decode_session(text), session) << text;
}

TEST(SessionStore, TextsOfTheStoreOperations) {
  platform::fake::MemoryCredentialStore store;
  EXPECT_FALSE(load_session(store));
  EXPECT_TRUE(clear_session(store));  // a missing entry is success
  ASSERT_TRUE(save_session(store, {"https://a.example", "tok"}));
  EXPECT_EQ(load_session(store), (Session{"https://a.example", "tok"}));

  store.fail_with(platform::StoreFailure{platform::StoreFailure::NoService, "no bus"});
  EXPECT_FALSE(load_session(store));
  EXPECT_EQ(save_session(store, {"u", "t"}).error(),
            "keychain unavailable: no Secret Service is available: no bus");
  forget_session(store);  // ignores the failure
  store.fail_with(platform::StoreFailure{platform::StoreFailure::Locked, ""});
  EXPECT_EQ(save_session(store, {"u", "t"}).error(),
            "couldn't save to the keychain: the keyring is locked");
  EXPECT_EQ(clear_session(store).error(),
            "Couldn't clear your sign-in from the keychain: the keyring is locked");
}

}  // namespace
}  // namespace kelvo::server
