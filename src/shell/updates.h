#pragma once
// Updates: the feed address, the updater (check the feed, download and verify a package,
// install it over the running program) and the two commands' work, check_for_update and
// install_update, with the Updates flag and the meeting checks around an installation.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/http/client.h"
#include "shell/minisign.h"
#include "shell/semver.h"
#include "shell/update_package.h"

namespace kelvo::app {
struct App;
}

namespace kelvo::shell {

inline constexpr std::chrono::seconds kUpdateTimeout{60};
inline constexpr std::size_t kMaxFeedBytes = 1024 * 1024;
inline constexpr std::size_t kMaxPackageBytes = 512 * 1024 * 1024;

// "https://" + the update host + the feed path for this build's target and processor +
// "?check=" + whole minutes since 1970 at `now` (0 before 1970).
std::string update_feed_url(std::chrono::system_clock::time_point now);
std::string update_feed_url();  // at the system clock

// A newer release the feed describes.
struct AvailableUpdate {
  std::string version;
  std::string url;             // of the package: the program's new executable
  std::string signature_text;  // the package's minisign signature file
};

// Package bytes of one received chunk, and the size the host announced (none when it did not).
using ProgressSink = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;

struct UpdaterConfig {
  std::string endpoint;  // the feed address
  std::chrono::milliseconds timeout =
      kUpdateTimeout;      // each exchange (the feed, the whole download)
  std::string public_key;  // Base64 of a minisign public-key file
  std::string running_version;
  std::shared_ptr<const server::http::Client> http;  // null: trust the system's store
};

class Updater {
 public:
  // The endpoint must parse as a URL ("Invalid update URL: {}"); the key and the running
  // version must read.
  static std::expected<Updater, std::string> build(UpdaterConfig config);

  // The feed's release when it is strictly newer than the running version.
  std::expected<std::optional<AvailableUpdate>, std::string> check() const;
  // The package for replacing `executable`, downloaded in one exchange into a file beside it
  // and checked over that file. Before a byte is fetched, the signature must be the release
  // key's with a trusted comment naming the update's version, and the program's folder must
  // take the file.
  std::expected<PackageFile, std::string> download(const AvailableUpdate& update,
                                                   const std::filesystem::path& executable,
                                                   const ProgressSink& progress) const;
  // Puts a downloaded package in place of the program it was downloaded for.
  static std::expected<void, std::string> install(PackageFile package);

 private:
  friend struct UpdaterTestAccess;  // tests only: stop an installation at one of its steps
  Updater() = default;
  std::expected<void, std::string> check_package(const PackageFile& file,
                                                 const minisign::Signature& signature) const;

  UpdaterConfig config_;
  PackageStepHook at_step_;
  Version running_;
  minisign::PublicKey key_;
};

// The available update, none when the running version is the newest, or the error text.
std::expected<std::optional<AvailableUpdate>, std::string> check_for_update(app::App& app);

// Removes what an installation killed before its end left beside the running program.
void remove_update_leftovers(app::App& app);

// Checks, downloads, verifies and installs, then restarts through the shell; the error text of
// whatever stopped it. The Updates flag is cleared on every failure but "already installing".
std::expected<void, std::string> install_update(app::App& app);

}  // namespace kelvo::shell
