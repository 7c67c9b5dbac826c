#pragma once
// Launch at log-in as an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/com.halvern.kelvo.desktop (default ~/.config), whose Exec line
// starts this executable (its absolute path, from /proc/self/exe) with the given arguments.
// Off removes the file.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/autostart.h"

namespace kelvo::platform::linux_impl {

class XdgAutostart final : public Autostart {
 public:
  explicit XdgAutostart(std::vector<std::string> args);
  std::expected<void, std::string> enable() override;
  std::expected<void, std::string> disable() override;

  // Where the entry goes: none when neither $XDG_CONFIG_HOME nor $HOME is usable.
  static std::optional<std::filesystem::path> entry_path();

 private:
  std::vector<std::string> args_;
};

// One argument of an Exec line, quoted and escaped as desktop entries require; none for an
// argument that cannot stand in one (a line break or a control character).
std::optional<std::string> exec_argument(std::string_view arg);

}  // namespace kelvo::platform::linux_impl
