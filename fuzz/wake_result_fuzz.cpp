// The wake detector on any recognizer text: the first byte tells a final result from a partial
// one, the rest is the JSON text. A hit's kept audio never holds more than was fed.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "voice/wake_vosk.h"

namespace {

struct Script {
  bool final = false;
  std::string text;
};

int accept(void* r, const std::int16_t*, int) { return static_cast<Script*>(r)->final ? 1 : 0; }
const char* text(void* r) { return static_cast<Script*>(r)->text.c_str(); }
void nothing(void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static Script script;
  script.final = (data[0] & 1) != 0;
  script.text.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  kelvo::voice::VoskWakeDetector detector(nullptr, &script, &script,
                                          {accept, text, text, nothing, nothing, nothing},
                                          {{"sam", "smith"}, "Hey Sam Smith", std::nullopt});
  const std::vector<std::int16_t> chunk(512);
  for (int i = 0; i < 9; ++i)
    if (detector.feed(chunk)) {
      const auto kept = detector.take();
      if (!kept || kept->samples.size() > chunk.size() * 9) std::abort();
    }
  return 0;
}
