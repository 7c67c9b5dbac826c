#include "shell/updates.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include <fmt/format.h>
#include <sodium.h>

#include "context/app_context.h"
#include "kelvo/settings.h"
#include "server/api/api_client.h"
#include "server/auth/url.h"
#include "base/json_text.h"
#include "shell/app.h"
#include "base/log.h"
#include "shell/minisign.h"

namespace kelvo::shell {
namespace {

constexpr std::string_view kFeedPath =
    "/storage/v1/object/public/kelvo-releases/desktop/updates/{{target}}-{{arch}}.json?check=";

std::string replace_all(std::string text, std::string_view what, std::string_view with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

std::optional<std::string> from_base64(std::string_view text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t n = 0;
  const char* end = nullptr;
  if (sodium_init() < 0 ||
      sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), "\r\n", &n, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(n);
  return out;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

std::string exchange_error(const server::http::Error& error) {
  using Kind = server::http::Error::Kind;
  if (error.kind == Kind::TimedOut) return "The update server did not answer in time.";
  if (error.kind == Kind::TooLarge) return "The update is larger than Kelvo allows.";
  return fmt::format("The update server could not be reached: {}.", error.text);
}

// The trusted comment names `version` as one of its tab- or space-separated fields.
bool names_version(std::string_view comment, std::string_view version) {
  const std::string field = "version:" + std::string(version);
  while (!comment.empty()) {
    const auto sep = comment.find_first_of(" \t");
    if (comment.substr(0, sep) == field) return true;
    if (sep == std::string_view::npos) break;
    comment.remove_prefix(sep + 1);
  }
  return false;
}

// The release description: {"version", "url", "signature" (Base64 of the signature file)};
// other members are ignored.
std::expected<AvailableUpdate, std::string> read_description(std::string_view body) {
  auto json = base::parse_strict_json(body);
  if (!json) return std::unexpected(fmt::format("The update feed is not valid JSON: {}", json.error()));
  if (!json->is_object()) return std::unexpected("The update feed is not a release description.");
  AvailableUpdate update;
  for (auto [key, out] : {std::pair{"version", &update.version}, std::pair{"url", &update.url},
                          std::pair{"signature", &update.signature_text}}) {
    const auto it = json->find(key);
    if (it == json->end() || !it->is_string())
      return std::unexpected(fmt::format("The update feed has no text \"{}\".", key));
    *out = it->get<std::string>();
  }
  auto signature = from_base64(update.signature_text);
  if (!signature) return std::unexpected("The update feed's signature is not Base64.");
  update.signature_text = std::move(*signature);
  return update;
}

std::string os_error(std::string_view what, const std::filesystem::path& path, int error) {
  return fmt::format("Kelvo can't {} {}: {}.", what, path.string(), std::strerror(error));
}

std::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(std::strerror(n < 0 ? errno : EIO));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::string update_feed_url(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto since = duration_cast<minutes>(now.time_since_epoch());  // drops the fraction
  const long long minutes_since = since.count() < 0 ? 0 : since.count();
  std::string path = replace_all(std::string(kFeedPath), "{{target}}", settings::kUpdateTarget);
  path = replace_all(std::move(path), "{{arch}}", settings::kUpdateArch);
  return fmt::format("https://{}{}{}", settings::kUpdateHost, path, minutes_since);
}

std::string update_feed_url() { return update_feed_url(std::chrono::system_clock::now()); }

std::expected<Updater, std::string> Updater::build(UpdaterConfig config) {
  const auto url = server::parse_url(config.endpoint);
  if (!url || (url->scheme != "https" && url->scheme != "http") || url->host.empty())
    return std::unexpected(fmt::format("Invalid update URL: {} is not an absolute web address",
                                       config.endpoint));
  Updater updater;
  auto key_file = from_base64(config.public_key);
  if (!key_file || !minisign::parse_public_key(*key_file))
    return std::unexpected("The update key is not a minisign public key.");
  auto running = parse_version(config.running_version);
  if (!running)
    return std::unexpected(fmt::format("The running version {} is not a semantic version.",
                                       config.running_version));
  if (!config.http)
    config.http = std::make_shared<const server::http::Client>(server::http::Trust::System,
                                                               std::string(server::kUserAgent));
  updater.key_file_ = std::move(*key_file);
  updater.running_ = std::move(*running);
  updater.config_ = std::move(config);
  return updater;
}

std::expected<std::optional<AvailableUpdate>, std::string> Updater::check() const {
  server::http::Request request;
  request.url = config_.endpoint;
  request.timeout = config_.timeout;
  request.max_body = kMaxFeedBytes;
  auto answer = config_.http->send(request);
  if (!answer) return std::unexpected(exchange_error(answer.error()));
  if (!is_success(answer->status))
    return std::unexpected(fmt::format("The update feed answered with status {}.", answer->status));
  auto update = read_description(answer->body);
  if (!update) return std::unexpected(std::move(update.error()));
  const auto version = parse_version(update->version);
  if (!version)
    return std::unexpected(
        fmt::format("The update feed's version {} is not a semantic version.", update->version));
  if (!is_newer(*version, running_)) return std::nullopt;
  return std::move(*update);
}

std::expected<std::vector<std::uint8_t>, std::string> Updater::download(
    const AvailableUpdate& update, const ProgressSink& progress) const {
  server::http::Request request;
  request.url = update.url;
  request.timeout = config_.timeout;
  request.max_body = kMaxPackageBytes;

  // The announced size: the streaming sink does not see the answer's headers, so a first
  // exchange stops at the first chunk and reads its Content-Length (none for a chunked answer).
  std::optional<std::uint64_t> total;
  auto probe = config_.http->stream(request, [](std::string_view) { return false; });
  if (probe && is_success(probe->status)) {
    for (const auto& [name, value] : probe->headers) {
      if (strcasecmp(name.c_str(), "Content-Length") != 0) continue;
      std::uint64_t n = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (ec == std::errc() && end == value.data() + value.size()) total = n;
    }
  }

  std::vector<std::uint8_t> package;
  auto answer = config_.http->stream(request, [&](std::string_view chunk) {
    package.insert(package.end(), chunk.begin(), chunk.end());
    progress(chunk.size(), total);
    return true;
  });
  if (!answer) return std::unexpected(exchange_error(answer.error()));
  if (!is_success(answer->status))
    return std::unexpected(fmt::format("The update download answered with status {}.", answer->status));

  const auto key = minisign::parse_public_key(key_file_);
  if (!key) return std::unexpected(key.error());
  auto comment = minisign::verify(*key, update.signature_text, package);
  if (!comment) return std::unexpected(std::move(comment.error()));
  if (!names_version(*comment, update.version))
    return std::unexpected(
        fmt::format("The update's signature does not name version {}.", update.version));
  return package;
}

std::expected<void, std::string> Updater::install(std::span<const std::uint8_t> package,
                                                  const std::filesystem::path& executable) {
  struct stat current {};
  if (::stat(executable.c_str(), &current) != 0 || ::access(executable.c_str(), W_OK) != 0)
    return std::unexpected(os_error("replace", executable, errno));

  // The new file, removed again unless it was renamed into place.
  struct Temp {
    std::string path;
    int fd = -1;
    ~Temp() {
      if (fd >= 0) ::close(fd);
      if (!path.empty()) ::unlink(path.c_str());
    }
  } temp;
  std::string name =
      (executable.parent_path() / fmt::format(".{}.update-XXXXXX", executable.filename().string()))
          .string();
  temp.fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (temp.fd < 0) return std::unexpected(os_error("write beside", executable, errno));
  temp.path = name;
  if (auto written = write_all(temp.fd, package); !written)
    return std::unexpected(fmt::format("Kelvo can't write beside {}: {}.", executable.string(), written.error()));
  if (::fchmod(temp.fd, (current.st_mode & 07777) | S_IXUSR) != 0 || ::fsync(temp.fd) != 0)
    return std::unexpected(os_error("write beside", executable, errno));
  const int fd = std::exchange(temp.fd, -1);
  if (::close(fd) != 0) return std::unexpected(os_error("write beside", executable, errno));
  if (::rename(temp.path.c_str(), executable.c_str()) != 0)
    return std::unexpected(os_error("replace", executable, errno));
  temp.path.clear();
  // The rename lasts once the folder is synced; a failure here leaves the new file in place.
  if (const int dir = ::open(executable.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

namespace {

std::expected<Updater, std::string> make_updater(App& app) {
  UpdaterConfig config;
  config.endpoint = app.updater.feed_url();
  config.public_key = app.context->updater.pubkey;
  config.running_version = app.context->version;
  config.http = app.updater.http;
  return Updater::build(std::move(config));
}

std::expected<std::optional<AvailableUpdate>, std::string> check_with(const Updater& updater) {
  auto found = updater.check();
  if (!found)
    return std::unexpected(fmt::format(
        "Could not check for updates. Check your connection and try again. {}", found.error()));
  return found;
}

bool meeting_running(App& app) {
  if (!app.meetings) return false;
  const voice::MeetingState state = voice::meeting_snapshot(*app.meetings);
  return state.active || state.saving;
}

std::expected<std::filesystem::path, std::string> running_executable(App& app) {
  if (!app.updater.executable.empty()) return app.updater.executable;
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(fmt::format("Kelvo can't find its program file: {}.", error.message()));
  if (path.string().ends_with(" (deleted)"))  // replaced since this process started
    return std::unexpected("Kelvo's program file was replaced since it started. Restart Kelvo first.");
  return path;
}

}  // namespace

std::expected<std::optional<AvailableUpdate>, std::string> check_for_update(App& app) {
  auto updater = make_updater(app);
  if (!updater) return std::unexpected(std::move(updater.error()));
  return check_with(*updater);
}

std::expected<void, std::string> install_update(App& app) {
  if (app.updates.busy.exchange(true)) return std::unexpected("An update is already being installed.");
  auto fail = [&app](std::string text) -> std::expected<void, std::string> {
    app.updates.busy = false;
    return std::unexpected(std::move(text));
  };
  if (meeting_running(app)) return fail("Finish saving your meeting before updating Kelvo.");
  auto updater = make_updater(app);
  if (!updater) return fail(std::move(updater.error()));
  auto found = check_with(*updater);
  if (!found) return fail(std::move(found.error()));
  if (!*found) return fail("Kelvo is already up to date.");

  std::uint64_t downloaded = 0;
  auto package = updater->download(**found, [&](std::size_t chunk, std::optional<std::uint64_t> total) {
    downloaded += chunk;
    nlohmann::ordered_json payload = {{"downloaded", downloaded}, {"total", nullptr}};
    if (total) payload["total"] = *total;
    app.host.emit("update-progress", payload);
  });
  if (!package) return fail(std::move(package.error()));
  if (meeting_running(app)) return fail("A meeting started during download. Finish it before updating.");

  auto executable = running_executable(app);
  if (!executable) return fail(std::move(executable.error()));
  if (auto installed = Updater::install(*package, *executable); !installed)
    return fail(std::move(installed.error()));
  log::info(log::kApp, "update {} installed; restarting", (*found)->version);
  app.host.restart();
  return {};
}

}  // namespace kelvo::shell
