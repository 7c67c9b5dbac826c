// The Secret Service credential store against a real gnome-keyring (tests/real/secret_store.sh
// runs this inside a private D-Bus session), and against a session bus that does not exist.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "platform/linux/secret_store.h"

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
