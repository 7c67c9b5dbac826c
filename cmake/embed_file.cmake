# Writes OUTPUT, a C++ source defining FUNCTION() as the bytes of INPUT.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
string(REGEX MATCH "^(.*)::([^:]+)$" qualified "${FUNCTION}")
if(qualified)
  set(ns_open "namespace ${CMAKE_MATCH_1} {")
  set(ns_close "}")
  set(name ${CMAKE_MATCH_2})
else()
  set(ns_open "")
  set(ns_close "")
  set(name ${FUNCTION})
endif()
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; do not edit.
#include <cstdint>
#include <span>
${ns_open}
namespace { alignas(16) const std::uint8_t kData[] = {
${bytes}
}; }
std::span<const std::uint8_t> ${name}() { return kData; }
${ns_close}
")
