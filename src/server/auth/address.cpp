#include "server/auth/address.h"

#include <algorithm>

#include "base/utf8.h"
#include "kelvo/settings.h"
#include "server/auth/url.h"

namespace kelvo::server {
namespace {

std::string_view strip_final_slashes(std::string_view s) {
  while (s.ends_with('/')) s.remove_suffix(1);
  return s;
}

constexpr std::string_view kHttpsRequired =
    "Use an https:// address \xE2\x80\x94 plain http would send your password unencrypted.";

// A plain-http address is only for this computer: the parsed host must be exactly localhost
// or 127.0.0.1, with no user information that could hide another host.
bool is_local_http_address(std::string_view address) {
  if (!is_local_host(address.substr(7))) return false;
  auto parsed = parse_url(address);
  return parsed && parsed->scheme == "http" && !parsed->has_user_info &&
         (parsed->host == "localhost" || parsed->host == "127.0.0.1");
}

}  // namespace

std::string default_server() { return std::string(strip_final_slashes(settings::kDefaultServer)); }

bool is_local_host(std::string_view text) {
  const auto host = text.substr(0, text.find_first_of("/:"));
  return host == "localhost" || host == "127.0.0.1";
}

std::expected<std::string, std::string> normalize_server_url(std::string_view typed) {
  // Blanks and final slashes go, in any mix ("/ /" leaves nothing).
  std::string_view rest = typed;
  for (std::string_view before; before != rest;) {
    before = rest;
    rest = strip_final_slashes(base::trim_space(rest));
  }
  std::string address(rest);
  if (address.empty()) {
    address = default_server();
    if (address.empty())
      return std::unexpected(std::string("Enter your Kelvo server's https:// address to sign in."));
  }
  if (address.find("://") == std::string::npos)
    address = (is_local_host(address) ? "http://" : "https://") + address;
  if (address.size() >= 8 && address.starts_with("https://")) return address;
  if (address.starts_with("http://") && is_local_http_address(address)) return address;
  return std::unexpected(std::string(kHttpsRequired));
}

bool is_retired_server(std::string_view address) {
  auto parsed = parse_url(base::trim_space(address));
  if (!parsed || parsed->scheme != "https" || parsed->port != 443 || parsed->has_user_info ||
      parsed->path != "/" || parsed->has_query || parsed->has_fragment)
    return false;
  return std::find(settings::kRetiredHosts.begin(), settings::kRetiredHosts.end(), parsed->host) !=
         settings::kRetiredHosts.end();
}

bool migrate_retired_server(Prefs& prefs, std::optional<Session>& session) {
  const bool retired_last = prefs.last_server && is_retired_server(*prefs.last_server);
  if (session && is_retired_server(session->server_url)) {
    session.reset();
    prefs.conversation_id.reset();
    prefs.last_seen.reset();
    prefs.last_server = default_server();
    return true;
  }
  if (!retired_last) return false;
  prefs.last_server = session ? session->server_url : default_server();
  return true;
}

std::expected<std::string, std::string> parse_web_url(std::string_view text) {
  auto parsed = parse_url(base::trim_space(text));
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") || parsed->host.empty())
    return std::unexpected(std::string("That isn't a web address (http:// or https://)."));
  return parsed->text;
}

}  // namespace kelvo::server
