// The code view of any command text (the risk notes' bash forms read it): never a crash, the
// same length, and a byte changed only where a character that joins commands became "_".
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "computer/shell_code.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view command(reinterpret_cast<const char*>(data), size);
  const std::string view = kelvo::computer::blank_quoted_operators(command);
  if (view.size() != command.size()) std::abort();
  constexpr std::string_view kJoining = ";&|(){}<>\n`!";
  for (std::size_t i = 0; i < size; ++i) {
    if (view[i] != command[i] &&
        (view[i] != '_' || kJoining.find(command[i]) == std::string_view::npos))
      std::abort();
  }
  return 0;
}
