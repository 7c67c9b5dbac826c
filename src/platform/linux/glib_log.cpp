// GLib's log messages, routed into the log facility under their domain as the target.
#include <glib.h>

#include <string>

#include "base/log.h"
#include "platform/glib_log.h"

namespace kelvo::platform {
namespace {

GLogWriterOutput write_glib_record(GLogLevelFlags flags, const GLogField* fields, gsize n_fields,
                                   gpointer) {
  std::string domain = "glib";
  std::string message;
  for (gsize i = 0; i < n_fields; ++i) {
    std::string_view key = fields[i].key;
    auto value = [&] {
      return fields[i].length < 0 ? std::string(static_cast<const char*>(fields[i].value))
                                  : std::string(static_cast<const char*>(fields[i].value),
                                                static_cast<size_t>(fields[i].length));
    };
    if (key == "GLIB_DOMAIN")
      domain = value();
    else if (key == "MESSAGE")
      message = value();
  }
  log::Level level = log::Level::Debug;
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL))
    level = log::Level::Error;
  else if (flags & G_LOG_LEVEL_WARNING)
    level = log::Level::Warn;
  else if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO))
    level = log::Level::Info;
  if (log::enabled(domain, level)) log::write(domain, level, message);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void route_glib_logs() { g_log_set_writer_func(write_glib_record, nullptr, nullptr); }

}  // namespace kelvo::platform
