#include "server/base64.h"

#include <sodium.h>

#include <string>

namespace kelvo::server {

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text,
                                                       std::string_view skipped) {
  static const bool ready = sodium_init() >= 0;
  if (!ready) return std::nullopt;
  const std::string ignored(skipped);
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(),
                        ignored.empty() ? nullptr : ignored.c_str(), &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

}  // namespace kelvo::server
