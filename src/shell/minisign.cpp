#include "shell/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "server/base64.h"

namespace kelvo::shell::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The file's lines without their line ends ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

}  // namespace

std::expected<PublicKey, std::string> parse_public_key(std::string_view file_text) {
  auto lines = lines_of(file_text);
  if (!lines.empty() && lines.front().starts_with(kUntrusted)) lines.erase(lines.begin());
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.size() != 1) return std::unexpected("The update key is not a minisign public key.");
  const auto raw = server::decode_base64(lines.front());
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return std::unexpected("The update key is not a minisign public key.");
  PublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<Signature, std::string> read_signature(const PublicKey& key,
                                                     std::string_view signature_text) {
  if (!sodium_ready()) return std::unexpected("The update signature could not be checked.");
  const auto lines = lines_of(signature_text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return std::unexpected("The update signature is not in minisign's format.");
  const auto sig = server::decode_base64(lines[1]);
  const auto global = server::decode_base64(lines[3]);
  if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES)
    return std::unexpected("The update signature is not in minisign's format.");
  Signature read;
  read.prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  if (!read.prehashed && !((*sig)[0] == 'E' && (*sig)[1] == 'd'))
    return std::unexpected("The update signature uses an unknown algorithm.");
  if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2))
    return std::unexpected("The update was signed with a different key.");
  std::copy_n(sig->begin() + 10, read.signature.size(), read.signature.begin());

  const std::string_view comment = lines[2].substr(kTrusted.size());
  std::vector<std::uint8_t> signed_comment(read.signature.begin(), read.signature.end());
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(),
                                  key.key.data()) != 0)
    return std::unexpected("The update signature's trusted comment is not valid.");
  read.trusted_comment = comment;
  return read;
}

struct MessageHash::State {
  crypto_generichash_state blake2b;
  bool started = false;  // the crypto library started and the hash with it
};

MessageHash::MessageHash() : state_(std::make_unique<State>()) {
  state_->started = sodium_ready() && crypto_generichash_init(&state_->blake2b, nullptr, 0,
                                                              crypto_generichash_BYTES_MAX) == 0;
}

MessageHash::~MessageHash() = default;

void MessageHash::update(std::span<const std::uint8_t> piece) {
  if (state_->started) crypto_generichash_update(&state_->blake2b, piece.data(), piece.size());
}

std::expected<void, std::string> MessageHash::check(const PublicKey& key,
                                                    const Signature& signature) {
  if (!state_->started) return std::unexpected("The update signature could not be checked.");
  if (!signature.prehashed)
    return std::unexpected("The update signature uses an unknown algorithm.");
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash_final(&state_->blake2b, hash.data(), hash.size());
  if (crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(),
                                  key.key.data()) != 0)
    return std::unexpected("The update's signature is not valid.");
  return {};
}

std::expected<void, std::string> check_message(const PublicKey& key, const Signature& signature,
                                               std::span<const std::uint8_t> message) {
  if (signature.prehashed) {
    MessageHash hash;
    hash.update(message);
    return hash.check(key, signature);
  }
  if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(),
                                  key.key.data()) != 0)
    return std::unexpected("The update's signature is not valid.");
  return {};
}

std::expected<std::string, std::string> verify(const PublicKey& key,
                                               std::string_view signature_text,
                                               std::span<const std::uint8_t> message) {
  auto signature = read_signature(key, signature_text);
  if (!signature) return std::unexpected(std::move(signature.error()));
  if (auto checked = check_message(key, *signature, message); !checked)
    return std::unexpected(std::move(checked.error()));
  return std::move(signature->trusted_comment);
}

}  // namespace kelvo::shell::minisign
