#pragma once
// minisign keys and signatures made by Debian's minisign program, for tests of the verifier
// and of updates.
#include <filesystem>
#include <string>
#include <string_view>

#include "support/base64.h"

namespace kelvo::testing {

class MinisignKey {
 public:
  // A new key pair without a password in `dir`, its files named after `name`.
  MinisignKey(const std::filesystem::path& dir, std::string_view name);

  std::string public_key_file() const;    // the public-key file's text
  std::string public_key_base64() const;  // that text in Base64, as the update-key setting holds it
  // The signature file's text for `file`: prehashed ("ED") unless `legacy` ("Ed").
  std::string sign(const std::filesystem::path& file, std::string_view trusted_comment,
                   bool legacy = false) const;

 private:
  std::filesystem::path public_;
  std::filesystem::path secret_;
};

}  // namespace kelvo::testing
