#pragma once
// The signed-in session: the server's address and the bearer token.
#include <string>

namespace kelvo::server {

struct Session {
  std::string server_url;
  std::string token;
  bool operator==(const Session&) const = default;
};

}  // namespace kelvo::server
