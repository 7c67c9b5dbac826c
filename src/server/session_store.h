#pragma once
// The session kept in the credential store (service com.halvern.kelvo, user "session").
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/credential_store.h"
#include "server/session.h"

namespace kelvo::server {

inline constexpr std::string_view kCredentialService = "com.halvern.kelvo";
inline constexpr std::string_view kCredentialUser = "session";

// {"server_url":...,"token":...}, compact, in that order.
std::string encode_session(const Session& session);
// Keys in any order, unknown keys ignored; a missing or doubled key, or another type, is refused.
std::optional<Session> decode_session(std::string_view text);

// None on any failure.
std::optional<Session> load_session(platform::CredentialStore& store);
std::expected<void, std::string> save_session(platform::CredentialStore& store,
                                              const Session& session);
// Deletes the entry; every failure is ignored.
void forget_session(platform::CredentialStore& store);
// Deletes the entry; a missing entry is success.
std::expected<void, std::string> clear_session(platform::CredentialStore& store);

}  // namespace kelvo::server
