#pragma once
// The operating system's store of secrets. Every call blocks, possibly for long (the store may
// still be starting, or wait for the user to unlock it): the main thread calls them only in
// set-up, before any window shows.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::platform {

struct StoreFailure {
  enum Kind { NoService, Locked, Failed } kind;
  std::string detail;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // An absent entry is an empty optional, not a failure.
  virtual std::expected<std::optional<std::string>, StoreFailure> read(std::string_view service,
                                                                       std::string_view user) = 0;
  virtual std::expected<void, StoreFailure> write(std::string_view service, std::string_view user,
                                                  std::string_view secret) = 0;
  // Erasing an absent entry succeeds.
  virtual std::expected<void, StoreFailure> erase(std::string_view service,
                                                  std::string_view user) = 0;
};

}  // namespace kelvo::platform
