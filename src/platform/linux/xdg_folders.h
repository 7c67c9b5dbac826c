#pragma once
// The XDG base folders: data in $XDG_DATA_HOME/com.halvern.kelvo (0700), logs in
// $XDG_STATE_HOME/com.halvern.kelvo/logs.
#include "platform/folders.h"

namespace kelvo::platform::linux_impl {

class XdgFolders final : public Folders {
 public:
  std::expected<std::filesystem::path, std::string> app_data_dir() override;
  std::expected<std::filesystem::path, std::string> log_dir() override;
};

}  // namespace kelvo::platform::linux_impl
