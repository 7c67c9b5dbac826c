#pragma once
// The credential store on the Secret Service (libsecret): one secret per (service, user) pair
// in the default collection. A missing entry, a locked collection and a missing Secret Service
// are told apart; there is never a fall-back to a file. Reading or erasing a locked entry asks
// the Secret Service to unlock it, which prompts the user; refused, it is a "locked" failure and
// the entry stays.
#include "platform/credential_store.h"

namespace kelvo::platform::linux_impl {

class SecretStore final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, StoreFailure> read(std::string_view service,
                                                               std::string_view user) override;
  std::expected<void, StoreFailure> write(std::string_view service, std::string_view user,
                                          std::string_view secret) override;
  std::expected<void, StoreFailure> erase(std::string_view service, std::string_view user) override;
};

}  // namespace kelvo::platform::linux_impl
