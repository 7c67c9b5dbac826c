#include "platform/linux/single_instance.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace kelvo::platform::linux_impl {
namespace {

namespace fs = std::filesystem;

struct Launch {
  std::vector<std::string> args;
  std::string cwd;
};

class SingleInstanceTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) / ("kelvo-instance-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the default main context until a launch arrives (at most 5 s).
  std::optional<Launch> wait_for(std::optional<Launch>& slot) {
    bool expired = false;
    const guint timer = g_timeout_add_seconds(
        5,
        [](gpointer e) -> gboolean {
          *static_cast<bool*>(e) = true;
          return G_SOURCE_REMOVE;
        },
        &expired);
    while (!slot && !expired) g_main_context_iteration(nullptr, TRUE);
    if (!expired) g_source_remove(timer);
    return slot;
  }

  fs::path dir_;
};

TEST_F(SingleInstanceTest, LaterStartHandsItsArgumentsToTheFirst) {
  auto first = SingleInstance::acquire(dir_, "app");
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->primary());
  struct stat st {};
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::optional<Launch> got;
  ASSERT_TRUE(first->listen([&](std::vector<std::string> args, std::string cwd) {
    got = Launch{std::move(args), std::move(cwd)};
  }));
  auto second = SingleInstance::acquire(dir_, "app");
  ASSERT_TRUE(second) << second.error();
  ASSERT_FALSE(second->primary());
  EXPECT_FALSE(second->listen([](auto, auto) {}));

  std::expected<void, std::string> sent;
  std::thread launcher([&] { sent = second->forward({"--hidden", "ünï \"q\""}, "/some/dir"); });
  auto launch = wait_for(got);
  launcher.join();
  ASSERT_TRUE(sent) << sent.error();
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->args, (std::vector<std::string>{"--hidden", "ünï \"q\""}));
  EXPECT_EQ(launch->cwd, "/some/dir");
}

TEST_F(SingleInstanceTest, EndedInstanceFreesTheLockAndItsStaleSocket) {
  {
    auto first = SingleInstance::acquire(dir_, "app");
    ASSERT_TRUE(first && first->primary());
    ASSERT_TRUE(first->listen([](auto, auto) {}));
  }
  EXPECT_FALSE(fs::exists(dir_ / "app.sock"));
  std::ofstream(dir_ / "app.sock") << "left over";  // as after a crash
  auto next = SingleInstance::acquire(dir_, "app");
  ASSERT_TRUE(next && next->primary());
  EXPECT_TRUE(next->listen([](auto, auto) {}));
}

TEST_F(SingleInstanceTest, NobodyListeningIsAClearError) {
  auto first = SingleInstance::acquire(dir_, "app");
  ASSERT_TRUE(first && first->primary());  // holds the lock but never listens
  auto second = SingleInstance::acquire(dir_, "app");
  ASSERT_TRUE(second && !second->primary());
  auto sent = second->forward({}, "/", 1);
  ASSERT_FALSE(sent);
  EXPECT_TRUE(sent.error().starts_with("couldn't reach the running Kelvo: ")) << sent.error();
}

}  // namespace
}  // namespace kelvo::platform::linux_impl
