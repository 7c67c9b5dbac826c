// The update decoders: versions, minisign public keys and signature files. The input is a
// public-key file, an empty line and a signature file over the message "kelvo".
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/minisign.h"
#include "shell/semver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace kelvo::shell;
  if (auto version = parse_version(text)) {
    // A version ranks equal to itself and never above itself.
    if (compare_versions(*version, *version) != 0 || is_newer(*version, *version)) std::abort();
  }
  const auto split = text.find("\n\n");
  if (split == std::string_view::npos) return 0;
  const auto key = minisign::parse_public_key(text.substr(0, split + 1));
  if (!key) return 0;
  static constexpr std::uint8_t kMessage[] = {'k', 'e', 'l', 'v', 'o'};
  (void)minisign::verify(*key, text.substr(split + 2), kMessage);
  return 0;
}
