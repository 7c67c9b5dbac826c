#pragma once
// The application's static configuration, built once at start-up: identity, package
// information, the windows, the content-security policy, the icons, the updater's settings and
// the embedded pages.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/asset_table.h"
#include "platform/shell_host.h"
#include "platform/window_definition.h"

namespace kelvo::context {

struct SemanticVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
};

struct PackageInfo {
  std::string name = "Kelvo";
  SemanticVersion version{0, 2, 41};
  std::vector<std::string> authors{"Halvern"};
  std::string description;  // a setting of the build
  std::string package_name = "kelvo-desktop";
};

struct UpdaterSettings {
  std::string pubkey;  // Base64 of a minisign public-key file; a setting of the build
  std::string install_mode = "passive";
};

// The size of the default window icon (the tray and the appearance fall-back use it too).
inline constexpr int kWindowIconSize = 32;

// Names the data and log folders, the credential-store service and the single instance.
inline constexpr std::string_view kIdentifier = "com.halvern.kelvo";

// The file name of the icon of `size` pixels in the icon table.
std::string icon_path(int size);

struct AppContext {
  std::string product_name = "Kelvo";
  std::string version = "0.2.41";
  std::string identifier = std::string(kIdentifier);
  std::vector<platform::WindowDefinition> windows;  // main, overlay, splash
  std::string security_policy;
  std::vector<std::string> bundle_icons;  // paths in the icon table, smallest first
  std::optional<platform::Image> default_window_icon;
  UpdaterSettings updater;
  PackageInfo package;
  const platform::AssetTable* assets = nullptr;
};

AppContext build_app_context();

}  // namespace kelvo::context
