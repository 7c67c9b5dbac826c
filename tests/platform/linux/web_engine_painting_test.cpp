#include "platform/linux/web_engine_painting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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
