#pragma once
// Which server addresses a user may sign in to, the retired hosted servers, and web links.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "server/prefs.h"
#include "server/session.h"

namespace kelvo::server {

// The default hosted server with every final "/" removed.
std::string default_server();

// The address to sign in to, or the refusal text.
std::expected<std::string, std::string> normalize_server_url(std::string_view typed);
// The text up to the first "/" or ":" is exactly "localhost" or "127.0.0.1".
bool is_local_host(std::string_view without_scheme);
// The root address of a retired hosted server (https, port 443, path "/", nothing else).
bool is_retired_server(std::string_view address);
// Moves a session and a last server off the retired hosted servers; true when anything changed.
bool migrate_retired_server(Prefs& prefs, std::optional<Session>& session);
// An http or https address with a host, normalised; else the refusal text.
std::expected<std::string, std::string> parse_web_url(std::string_view text);

}  // namespace kelvo::server
