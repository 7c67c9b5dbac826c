#pragma once
// minisign signatures: a public key (key id and Ed25519 key) and the check of a signature
// file over a message, "Ed" (the message itself) or "ED" (its BLAKE2b-512 hash), including the
// global signature over the signature and its trusted comment. A signature file is read and
// checked against the key first (format, key id, trusted comment), before the message exists; a
// prehashed signature's message is then checked in pieces, so it need not be held whole.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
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

// A signature file whose key id is the key's and whose trusted comment the key signed.
struct Signature {
  bool prehashed = false;  // "ED": signs the message's BLAKE2b-512 hash
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
};

// Reads the signature file `signature_text` for `key`; else why it is not a signature of `key`.
std::expected<Signature, std::string> read_signature(const PublicKey& key,
                                                     std::string_view signature_text);

// The message of a prehashed signature, fed in pieces.
class MessageHash {
 public:
  MessageHash();
  ~MessageHash();
  void update(std::span<const std::uint8_t> piece);
  // Whether `signature` (prehashed) signs the message fed so far; else why not.
  std::expected<void, std::string> check(const PublicKey& key, const Signature& signature);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Whether `signature` (either kind) signs the whole `message`; else why not.
std::expected<void, std::string> check_message(const PublicKey& key, const Signature& signature,
                                               std::span<const std::uint8_t> message);

// Reads the signature file and checks it over `message`: the trusted comment on success.
std::expected<std::string, std::string> verify(const PublicKey& key,
                                               std::string_view signature_text,
                                               std::span<const std::uint8_t> message);

}  // namespace kelvo::shell::minisign
