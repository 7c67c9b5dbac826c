#include "platform/glib_log.h"

#include <glib.h>

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace kelvo::platform {
namespace {

TEST(GlibLog, MessagesReachTheFacilityUnderTheirDomain) {
  auto& log = testing::LogCapture::instance();
  log.clear();
  route_glib_logs();
  g_log_structured("Gtk", G_LOG_LEVEL_WARNING, "MESSAGE", "widget %s", "trouble");
  g_log_structured("GLib-GIO", G_LOG_LEVEL_INFO, "MESSAGE", "info line");
  EXPECT_TRUE(log.contains(log::Level::Warn, "Gtk", "widget trouble"));
  EXPECT_TRUE(log.contains(log::Level::Info, "GLib-GIO", "info line"));
}

}  // namespace
}  // namespace kelvo::platform
