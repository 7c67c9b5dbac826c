#include "platform/linux/web_engine_painting.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kelvo::platform::linux_impl {
namespace {

namespace fs = std::filesystem;
constexpr const char* kVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

class WebEnginePainting : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("kelvo-painting-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "dri");
    unsetenv(kVariable);
  }
  void TearDown() override {
    unsetenv(kVariable);
    fs::remove_all(root);
  }
  void touch(const fs::path& path) { std::ofstream(path).put('\0'); }
  std::string dri() const { return (root / "dri").string(); }
  std::string nvidia() const { return (root / "nvidiactl").string(); }
  const char* variable() const { return std::getenv(kVariable); }

  fs::path root;
};

TEST_F(WebEnginePainting, GraphicsCardsByTheirDevices) {
  EXPECT_FALSE(has_graphics_card(dri().c_str(), nvidia().c_str()));
  EXPECT_FALSE(has_graphics_card((root / "absent").c_str(), nvidia().c_str()));
  touch(root / "dri" / "card0");  // a display controller alone renders nothing
  EXPECT_FALSE(has_graphics_card(dri().c_str(), nvidia().c_str()));
  touch(root / "dri" / "renderD128");
  EXPECT_TRUE(has_graphics_card(dri().c_str(), nvidia().c_str()));
  fs::remove(root / "dri" / "renderD128");
  touch(root / "nvidiactl");
  EXPECT_TRUE(has_graphics_card(dri().c_str(), nvidia().c_str()));
}

// A device that shows but cannot be opened for drawing (no rights on it, a node that is not
// a device) is no graphics card: the web engine would fall back to software OpenGL there.
TEST_F(WebEnginePainting, OnlyDevicesThatOpenForDrawingAreGraphicsCards) {
  fs::create_directory(root / "dri" / "renderD128");  // no device opens as a folder, also as root
  EXPECT_FALSE(has_graphics_card(dri().c_str(), nvidia().c_str()));
  touch(root / "dri" / "renderD129");
  EXPECT_TRUE(has_graphics_card(dri().c_str(), nvidia().c_str()));

  // Without rights on the devices: every open is refused, as for a user outside their group.
  std::vector<std::string> tried;
  const auto refused = [&tried](const char* path) {
    tried.emplace_back(path);
    errno = EACCES;
    return -1;
  };
  touch(root / "nvidiactl");
  EXPECT_FALSE(has_graphics_card(dri().c_str(), nvidia().c_str(), refused));
  EXPECT_EQ(tried.size(), 3U);  // the NVIDIA device and both render nodes
  // One node that opens is enough.
  const auto one = [this](const char* path) {
    return std::string(path) == (root / "dri" / "renderD129").string() ? ::open("/dev/null", O_RDWR)
                                                                       : -1;
  };
  EXPECT_TRUE(has_graphics_card(dri().c_str(), nvidia().c_str(), one));
}

TEST_F(WebEnginePainting, CpuPaintingOnlyWithoutACardAndNeverOverTheUsersChoice) {
  touch(root / "dri" / "renderD128");
  paint_pages_on_cpu_without_graphics_card(has_graphics_card(dri().c_str(), nvidia().c_str()));
  EXPECT_EQ(variable(), nullptr);

  fs::remove(root / "dri" / "renderD128");
  paint_pages_on_cpu_without_graphics_card(has_graphics_card(dri().c_str(), nvidia().c_str()));
  ASSERT_NE(variable(), nullptr);
  EXPECT_STREQ(variable(), "1");

  setenv(kVariable, "0", 1);
  paint_pages_on_cpu_without_graphics_card(has_graphics_card(dri().c_str(), nvidia().c_str()));
  EXPECT_STREQ(variable(), "0");
}

TEST_F(WebEnginePainting, FewSoftwareGlThreadsOnlyWithoutACardAndNeverOverTheUsersChoice) {
  unsetenv(kSoftwareGlThreadsVariable);
  touch(root / "dri" / "renderD128");
  few_software_gl_threads_without_graphics_card(has_graphics_card(dri().c_str(), nvidia().c_str()));
  EXPECT_EQ(std::getenv(kSoftwareGlThreadsVariable), nullptr);

  fs::remove(root / "dri" / "renderD128");
  few_software_gl_threads_without_graphics_card(has_graphics_card(dri().c_str(), nvidia().c_str()));
  ASSERT_NE(std::getenv(kSoftwareGlThreadsVariable), nullptr);
  EXPECT_STREQ(std::getenv(kSoftwareGlThreadsVariable), kSoftwareGlThreads);

  setenv(kSoftwareGlThreadsVariable, "8", 1);
  few_software_gl_threads_without_graphics_card(has_graphics_card(dri().c_str(), nvidia().c_str()));
  EXPECT_STREQ(std::getenv(kSoftwareGlThreadsVariable), "8");
  unsetenv(kSoftwareGlThreadsVariable);
}

}  // namespace
}  // namespace kelvo::platform::linux_impl
