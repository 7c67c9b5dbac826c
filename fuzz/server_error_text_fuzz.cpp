// The refusal text of any status and body: never a crash, always valid UTF-8, never empty
// unless the server sent an empty text on purpose.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/utf8.h"
#include "server/api/api_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto status = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
  const std::string body =
      kelvo::base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2));
  const std::string message = kelvo::server::server_error_text(status, body);
  if (!kelvo::base::is_valid_utf8(message)) std::abort();
  if (message.size() > 300 && body.find(message) == std::string::npos) std::abort();
  return 0;
}
