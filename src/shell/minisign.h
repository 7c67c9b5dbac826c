#pragma once
// minisign signatures: a public key (key id and Ed25519 key) and the check of a signature
// file over a message, "Ed" (the message itself) or "ED" (its BLAKE2b-512 hash), including the
// global signature over the signature and its trusted comment.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace kelvo::shell::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// A public-key file's text (an optional "untrusted comment:" line, then the Base64 key line).
std::expected<PublicKey, std::string> parse_public_key(std::string_view file_text);

// Checks the signature file `signature_text` over `message` with `key`; the trusted comment on
// success, else why the signature is not valid.
std::expected<std::string, std::string> verify(const PublicKey& key, std::string_view signature_text,
                                               std::span<const std::uint8_t> message);

}  // namespace kelvo::shell::minisign
