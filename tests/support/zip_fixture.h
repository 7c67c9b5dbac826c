#pragma once
// A small ZIP writer for tests: stored (uncompressed) entries with any raw name, a wrong CRC-32
// on request, and Unix symlink entries.
#include <cstdint>
#include <string>
#include <vector>

namespace kelvo::testing {

struct ZipEntry {
  std::string name;  // raw, NUL bytes included
  std::string content;
  bool bad_crc = false;
  bool symlink = false;  // marked as a Unix symbolic link whose target is the content
};

std::string make_zip(const std::vector<ZipEntry>& entries);
std::vector<std::uint8_t> make_zip_bytes(const std::vector<ZipEntry>& entries);

}  // namespace kelvo::testing
