#pragma once
// A home folder in a temporary folder, inside a folder named "library" (a protected name above
// home must not refuse anything below it), with a neighbour folder outside home.
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace kelvo::computer::tools {

struct HomeFixture {
  kelvo::testing::TempDir root;
  std::filesystem::path home = root / "library" / "user";
  std::filesystem::path outside = root / "outside";

  HomeFixture() {
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(outside);
    home = std::filesystem::canonical(home);
    outside = std::filesystem::canonical(outside);
  }
  std::string in(const std::string& name) const { return (home / name).string(); }
};

}  // namespace kelvo::computer::tools
