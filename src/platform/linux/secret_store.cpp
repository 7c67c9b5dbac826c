#include "platform/linux/secret_store.h"

#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "platform/linux/gobject_ptr.h"

namespace kelvo::platform::linux_impl {
namespace {

const SecretSchema* schema() {
  static const SecretSchema kSchema = {"com.halvern.kelvo.Credential",
                                       SECRET_SCHEMA_NONE,
                                       {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  return &kSchema;
}

struct Attributes {
  Attributes(std::string_view service, std::string_view user)
      : service(service), user(user), table(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table, const_cast<char*>("service"), this->service.data());
    g_hash_table_insert(table, const_cast<char*>("user"), this->user.data());
  }
  ~Attributes() { g_hash_table_unref(table); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  std::string service;
  std::string user;
  GHashTable* table;
};

StoreFailure failure(GError* error) {
  StoreFailure out{StoreFailure::Failed, error ? error->message : "unknown error"};
  if (error && error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
    out.kind = StoreFailure::Locked;
  else if (error &&
           ((error->domain == G_DBUS_ERROR && (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN ||
                                               error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
                                               error->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED ||
                                               error->code == G_DBUS_ERROR_SPAWN_CHILD_EXITED ||
                                               error->code == G_DBUS_ERROR_NO_SERVER ||
                                               error->code == G_DBUS_ERROR_FILE_NOT_FOUND)) ||
            error->domain == G_IO_ERROR))
    out.kind = StoreFailure::NoService;
  if (error) g_error_free(error);
  return out;
}

void free_items(GList* items) { g_list_free_full(items, g_object_unref); }
using Items = std::unique_ptr<GList, decltype(&free_items)>;

// The entries of the pair, unlocked (the first only, unless `flags` asks for all), with the
// service they came from.
struct Entries {
  GObjectPtr<SecretService> secrets;
  Items items{nullptr, free_items};
};

std::expected<Entries, StoreFailure> unlocked_entries(std::string_view service,
                                                      std::string_view user,
                                                      SecretSearchFlags flags) {
  GError* error = nullptr;
  Entries found;
  found.secrets.reset(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error));
  if (!found.secrets) return std::unexpected(failure(error));
  Attributes attributes(service, user);
  found.items.reset(secret_service_search_sync(found.secrets.get(), schema(), attributes.table,
                                               flags, nullptr, &error));
  if (error) return std::unexpected(failure(error));
  // A keyring that was not unlocked at log-in: the Secret Service asks the user to unlock it
  // (its own prompt). Until the user does, the entry is there but can be neither read nor
  // deleted.
  GList* locked = nullptr;
  for (GList* i = found.items.get(); i; i = i->next)
    if (secret_item_get_locked(SECRET_ITEM(i->data))) locked = g_list_prepend(locked, i->data);
  if (!locked) return found;
  const gint unlocked =
      secret_service_unlock_sync(found.secrets.get(), locked, nullptr, nullptr, &error);
  g_list_free(locked);
  if (error) return std::unexpected(failure(error));
  if (unlocked < 1)
    return std::unexpected(StoreFailure{StoreFailure::Locked, "it was not unlocked"});
  return found;
}

}  // namespace

std::expected<std::optional<std::string>, StoreFailure> SecretStore::read(std::string_view service,
                                                                          std::string_view user) {
  auto found = unlocked_entries(service, user, SECRET_SEARCH_NONE);
  if (!found) return std::unexpected(found.error());
  if (!found->items) return std::optional<std::string>();
  auto* item = SECRET_ITEM(found->items->data);
  GError* error = nullptr;
  if (!secret_item_load_secret_sync(item, nullptr, &error)) return std::unexpected(failure(error));
  SecretValue* value = secret_item_get_secret(item);
  if (!value)
    return std::unexpected(StoreFailure{StoreFailure::Failed, "the secret could not be read"});
  gsize length = 0;
  const gchar* data = secret_value_get(value, &length);
  std::string secret(data, length);
  secret_value_unref(value);
  return std::optional<std::string>(std::move(secret));
}

std::expected<void, StoreFailure> SecretStore::write(std::string_view service,
                                                     std::string_view user,
                                                     std::string_view secret) {
  Attributes attributes(service, user);
  const std::string label = "Kelvo (" + attributes.service + ")";
  SecretValue* value =
      secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  GError* error = nullptr;
  const gboolean stored = secret_password_storev_binary_sync(
      schema(), attributes.table, SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error);
  secret_value_unref(value);
  if (!stored) return std::unexpected(failure(error));
  return {};
}

std::expected<void, StoreFailure> SecretStore::erase(std::string_view service,
                                                     std::string_view user) {
  // No entry counts as erased; a locked one must be unlocked first, or it stays.
  auto found = unlocked_entries(service, user, SECRET_SEARCH_ALL);
  if (!found) return std::unexpected(found.error());
  for (GList* i = found->items.get(); i; i = i->next) {
    GError* error = nullptr;
    if (!secret_item_delete_sync(SECRET_ITEM(i->data), nullptr, &error))
      return std::unexpected(failure(error));
  }
  return {};
}

}  // namespace kelvo::platform::linux_impl
