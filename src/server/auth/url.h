#pragma once
// A parsed web address (libcurl's URL parser), with the scheme and host in lower case.
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::server {

struct ParsedUrl {
  std::string scheme;
  std::string host;
  int port = 0;  // the given port, or the scheme's default
  bool has_user_info = false;
  std::string path;  // "/" when none was given
  bool has_query = false;
  bool has_fragment = false;
  std::string text;  // the normalised address as the parser writes it
};

// None when the text is not an absolute address with a scheme.
std::optional<ParsedUrl> parse_url(std::string_view text);

}  // namespace kelvo::server
