#pragma once
// What the updater is built from beyond the configuration; run registers the real one and
// tests their own (a loopback feed, an HTTP client trusting their authority, a copy to replace).
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "server/http/client.h"

namespace kelvo::app {

struct UpdaterSetup {
  std::function<std::string()> feed_url;             // none: the build's own feed at the clock
  std::shared_ptr<const server::http::Client> http;  // null: trust the system's store
  std::filesystem::path executable;                  // empty: the running program's file
};

}  // namespace kelvo::app
