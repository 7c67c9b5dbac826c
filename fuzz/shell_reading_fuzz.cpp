// Bash's reading of any command text (the risk notes read every command with it): never a crash,
// and a text of plain words, blanks and line feeds reads as itself.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "computer/shell_reading.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view command(reinterpret_cast<const char*>(data), size);
  const kelvo::computer::ShellReading reading = kelvo::computer::read_shell(command);
  const bool plain = command.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789 \n") ==
                     std::string_view::npos;
  if (plain && (reading.text != command || reading.dynamic || !reading.understood)) std::abort();
  return 0;
}
