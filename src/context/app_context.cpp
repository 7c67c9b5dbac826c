#include "context/app_context.h"
#include "context/embedded_assets.h"

#include <fmt/format.h>

#include "context/csp.h"
#include "context/icon.h"
#include "context/windows.h"
#include "kelvo/settings.h"

namespace kelvo::context {

std::string icon_path(int size) { return fmt::format("/{0}x{0}.png", size); }

AppContext build_app_context() {
  AppContext context;
  context.windows = window_definitions();
  context.security_policy = std::string(kContentSecurityPolicy);
  for (const platform::Asset& icon : embedded_icons().assets)
    context.bundle_icons.emplace_back(icon.path);
  context.default_window_icon = load_icon(embedded_icons(), icon_path(kWindowIconSize));
  context.updater.pubkey = std::string(settings::kUpdatePublicKey);
  context.package.description = std::string(settings::kPackageDescription);
  context.assets = &embedded_pages();
  return context;
}

}  // namespace kelvo::context
