#include "server/session_store.h"

#include <nlohmann/json.hpp>

#include "base/json_text.h"

namespace kelvo::server {
namespace {

std::string store_text(const platform::StoreFailure& f) {
  switch (f.kind) {
    case platform::StoreFailure::NoService:
      return "no Secret Service is available" + (f.detail.empty() ? "" : ": " + f.detail);
    case platform::StoreFailure::Locked:
      return "the keyring is locked" + (f.detail.empty() ? "" : ": " + f.detail);
    case platform::StoreFailure::Failed:
      break;
  }
  return f.detail;
}

// The store itself cannot be reached (as opposed to refusing one operation).
bool unavailable(const platform::StoreFailure& f) {
  return f.kind == platform::StoreFailure::NoService;
}

}  // namespace

std::string encode_session(const Session& s) {
  nlohmann::ordered_json j;
  j["server_url"] = s.server_url;
  j["token"] = s.token;
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<Session> decode_session(std::string_view text) {
  auto parsed = base::parse_strict_json(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto url = parsed->find("server_url");
  auto token = parsed->find("token");
  if (url == parsed->end() || token == parsed->end() || !url->is_string() || !token->is_string())
    return std::nullopt;
  return Session{url->get<std::string>(), token->get<std::string>()};
}

std::optional<Session> load_session(platform::CredentialStore& store) {
  auto secret = store.read(kCredentialService, kCredentialUser);
  if (!secret || !*secret) return std::nullopt;
  return decode_session(**secret);
}

std::expected<void, std::string> save_session(platform::CredentialStore& store,
                                              const Session& session) {
  auto written = store.write(kCredentialService, kCredentialUser, encode_session(session));
  if (written) return {};
  if (unavailable(written.error()))
    return std::unexpected("keychain unavailable: " + store_text(written.error()));
  return std::unexpected("couldn't save to the keychain: " + store_text(written.error()));
}

void forget_session(platform::CredentialStore& store) {
  (void)store.erase(kCredentialService, kCredentialUser);
}

std::expected<void, std::string> clear_session(platform::CredentialStore& store) {
  auto erased = store.erase(kCredentialService, kCredentialUser);
  if (erased) return {};
  if (unavailable(erased.error()))
    return std::unexpected("keychain unavailable: " + store_text(erased.error()));
  return std::unexpected("Couldn't clear your sign-in from the keychain: " +
                         store_text(erased.error()));
}

}  // namespace kelvo::server
