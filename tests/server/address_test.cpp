#include "server/auth/address.h"

#include <gtest/gtest.h>

#include "kelvo/settings.h"

namespace kelvo::server {
namespace {

const std::string kHttps =
    "Use an https:// address \xE2\x80\x94 plain http would send your password unencrypted.";

TEST(NormalizeServerUrl, Table) {
  const std::string def = default_server();
  const std::vector<std::pair<std::string, std::expected<std::string, std::string>>> cases = {
      {"", def},
      {"  / // ", def},
      {"example.org", "https://example.org"},
      {"  example.org/kelvo/ ", "https://example.org/kelvo"},
      {"https://example.org///", "https://example.org"},
      {"localhost", "http://localhost"},
      {"localhost:8000/x", "http://localhost:8000/x"},
      {"127.0.0.1:9", "http://127.0.0.1:9"},
      {"http://localhost:3000", "http://localhost:3000"},
      {"http://127.0.0.1", "http://127.0.0.1"},
      {"http://127.0.0.2", std::unexpected(kHttps)},
      {"http://localhost.example.org", std::unexpected(kHttps)},
      {"localhostx", "https://localhostx"},
      {"http://example.org", std::unexpected(kHttps)},
      {"HTTPS://example.org", std::unexpected(kHttps)},
      {"ftp://example.org", std::unexpected(kHttps)},
      // User information must not smuggle another host past the local check.
      {"http://localhost:1@example.org", std::unexpected(kHttps)},
      {"http://localhost@example.org", std::unexpected(kHttps)},
      {"http://user:pw@localhost", std::unexpected(kHttps)},
  };
  for (const auto& [typed, expected] : cases)
    EXPECT_EQ(normalize_server_url(typed), expected) << typed;
}

TEST(IsRetiredServer, OnlyTheRootHttpsAddress) {
  const std::string host(settings::kRetiredHosts[0]);
  const std::string other(settings::kRetiredHosts[1]);
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://" + host, true},
      {"https://" + host + "/", true},
      {" https://" + other + ":443/ ", true},
      {"https://" + host + ":8443", false},
      {"https://" + host + "/app", false},
      {"https://" + host + "/?q=1", false},
      {"https://" + host + "/#f", false},
      {"http://" + host, false},
      {"https://u:p@" + host, false},
      {"https://example.org", false},
      {"not a url", false},
  };
  for (const auto& [address, retired] : cases)
    EXPECT_EQ(is_retired_server(address), retired) << address;
}

TEST(MigrateRetiredServer, Cases) {
  const std::string retired = "https://" + std::string(settings::kRetiredHosts[0]);
  const std::string retired2 = "https://" + std::string(settings::kRetiredHosts[1]);
  Prefs base = default_prefs();
  base.conversation_id = "c";
  base.last_seen = "t";

  {  // a retired session and the other retired last server
    Prefs p = base;
    p.last_server = retired2;
    std::optional<Session> s = Session{retired, "tok"};
    EXPECT_TRUE(migrate_retired_server(p, s));
    EXPECT_FALSE(s);
    EXPECT_FALSE(p.conversation_id);
    EXPECT_FALSE(p.last_seen);
    EXPECT_EQ(p.last_server, default_server());
  }
  {  // a current session and a retired last server
    Prefs p = base;
    p.last_server = retired;
    std::optional<Session> s = Session{"https://now.example", "tok"};
    EXPECT_TRUE(migrate_retired_server(p, s));
    EXPECT_EQ(s->server_url, "https://now.example");
    EXPECT_EQ(p.last_server, "https://now.example");
    EXPECT_EQ(p.conversation_id, "c");
  }
  {  // no session and a retired last server
    Prefs p = base;
    p.last_server = retired;
    std::optional<Session> s;
    EXPECT_TRUE(migrate_retired_server(p, s));
    EXPECT_EQ(p.last_server, default_server());
    EXPECT_EQ(p.last_seen, "t");
  }
  {  // nothing retired
    Prefs p = base;
    std::optional<Session> s = Session{"https://now.example", "tok"};
    EXPECT_FALSE(migrate_retired_server(p, s));
    EXPECT_EQ(p, base);
  }
}

TEST(ParseWebUrl, Table) {
  const std::string refused = "That isn't a web address (http:// or https://).";
  const std::vector<std::pair<std::string, std::expected<std::string, std::string>>> cases = {
      {"HTTPS://EXAMPLE.ORG", "https://example.org/"},
      {" http://example.org/a?b=1#c ", "http://example.org/a?b=1#c"},
      {"https://example.org:443/x", "https://example.org/x"},
      {"mailto:someone@example.org", std::unexpected(refused)},
      {"file:///etc/passwd", std::unexpected(refused)},
      {"javascript:alert(1)", std::unexpected(refused)},
      {"example.org", std::unexpected(refused)},
      {"", std::unexpected(refused)},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_web_url(text), expected) << text;
}

}  // namespace
}  // namespace kelvo::server
