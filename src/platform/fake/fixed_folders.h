#pragma once
// Folders at fixed places (or unresolvable), for tests.
#include <optional>

#include "platform/folders.h"

namespace kelvo::platform::fake {

class FixedFolders final : public Folders {
 public:
  FixedFolders(std::optional<std::filesystem::path> data, std::optional<std::filesystem::path> logs)
      : data_(std::move(data)), logs_(std::move(logs)) {}
  std::expected<std::filesystem::path, std::string> app_data_dir() override {
    if (!data_) return std::unexpected(std::string("no application data folder"));
    return *data_;
  }
  std::expected<std::filesystem::path, std::string> log_dir() override {
    if (!logs_) return std::unexpected(std::string("no log folder"));
    return *logs_;
  }

 private:
  std::optional<std::filesystem::path> data_;
  std::optional<std::filesystem::path> logs_;
};

}  // namespace kelvo::platform::fake
