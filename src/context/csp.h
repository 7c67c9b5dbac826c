#pragma once
// The content-security policy of the pages: sent with every response of the page server and
// placed as the first <meta> of every embedded HTML page.
//
// Scripts, styles, fonts and frames come only from our own origin (fonts are bundled with the
// pages); images may also be data: and blob: URLs (a custom icon); pages fetch nothing but
// blob: URLs (custom character files), since commands travel through the script bridge and
// not over the network. No inline script runs: the bridge is a user script, which the policy
// does not govern.
#include <string_view>

namespace kelvo::context {

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
    "font-src 'self'; connect-src blob:";

}  // namespace kelvo::context
