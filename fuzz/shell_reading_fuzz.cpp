// The code view of any command text (the risk notes' bash forms read it): never a crash, never
// longer than the command, and a text without quotes, escapes, substitutions, comments or
// here-documents is its own code view.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "computer/shell_code.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view command(reinterpret_cast<const char*>(data), size);
  const std::string view = kelvo::computer::code_view(command);
  if (view.size() > command.size()) std::abort();
  if (command.find_first_of("'\"\\`$#<") == std::string_view::npos && view != command) std::abort();
  return 0;
}
