#include "shell/updates.h"

#include <strings.h>

#include <charconv>
#include <utility>

#include <fmt/format.h>

#include "app/app.h"
#include "base/json_text.h"
#include "base/log.h"
#include "context/app_context.h"
#include "kelvo/settings.h"
#include "server/api/api_client.h"
#include "server/auth/url.h"
#include "server/base64.h"
#include "server/http/failure_text.h"
#include "shell/minisign.h"
#include "voice/meetings.h"
#include "voice/voice.h"

namespace kelvo::shell {
namespace {

constexpr std::string_view kFeedPath =
    "/storage/v1/object/public/kelvo-releases/desktop/updates/{{target}}-{{arch}}.json?check=";

std::string replace_all(std::string text, std::string_view what, std::string_view with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// Base64 whose lines may be broken.
std::optional<std::string> from_base64(std::string_view text) {
  auto bytes = server::decode_base64(text, "\r\n");
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

bool is_success(long status) { return status >= 200 && status <= 299; }

// A failed exchange of the `step` ("check", "download") in Kelvo's words; the HTTP layer's own
// text goes to the log.
std::string exchange_error(std::string_view step, const server::http::Error& error) {
  log::warn(log::kApp, "update {} failed: {}", step, error.text);
  return server::http::failure_text(error, "The update server", "The update") + ".";
}

// An absolute http or https address: the only kind the HTTP layer fetches.
bool is_web_address(std::string_view address) {
  const auto url = server::parse_url(address);
  return url && (url->scheme == "https" || url->scheme == "http") && !url->host.empty();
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
  if (!json) {
    log::warn(log::kApp, "update check failed: {}", json.error());  // the parser's own words
    return std::unexpected("The update feed is not valid JSON.");
  }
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
  if (!is_web_address(config.endpoint))
    return std::unexpected(
        fmt::format("Invalid update URL: {} is not an absolute web address", config.endpoint));
  Updater updater;
  const auto key_file = from_base64(config.public_key);
  auto key = key_file ? minisign::parse_public_key(*key_file)
                      : std::expected<minisign::PublicKey, std::string>(std::unexpect);
  if (!key) return std::unexpected("The update key is not a minisign public key.");
  auto running = parse_version(config.running_version);
  if (!running)
    return std::unexpected(
        fmt::format("The running version {} is not a semantic version.", config.running_version));
  if (!config.http)
    config.http = std::make_shared<const server::http::Client>(server::http::Trust::System,
                                                               std::string(server::kUserAgent));
  updater.key_ = *key;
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
  if (!answer) return std::unexpected(exchange_error("check", answer.error()));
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

std::expected<PackageFile, std::string> Updater::download(const AvailableUpdate& update,
                                                          const std::filesystem::path& executable,
                                                          const ProgressSink& progress) const {
  if (!is_web_address(update.url))
    return std::unexpected("The update's download address is not a web address.");
  auto signature = minisign::read_signature(key_, update.signature_text);
  if (!signature) return std::unexpected(std::move(signature.error()));
  if (!names_version(signature->trusted_comment, update.version))
    return std::unexpected(
        fmt::format("The update's signature does not name version {}.", update.version));
  auto file = PackageFile::create(executable, at_step_);
  if (!file) return std::unexpected(std::move(file.error()));

  server::http::Request request;
  request.url = update.url;
  request.timeout = config_.timeout;
  request.max_body = kMaxPackageBytes;
  // The size the host announces, from the head of the answer (none for a chunked one).
  std::optional<std::uint64_t> total;
  const server::http::HeadSink head = [&](const server::http::Response& answer) {
    total.reset();
    if (!is_success(answer.status)) return;
    for (const auto& [name, value] : answer.headers) {
      if (strcasecmp(name.c_str(), "Content-Length") != 0) continue;
      std::uint64_t n = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (ec == std::errc() && end == value.data() + value.size()) total = n;
    }
  };
  std::optional<std::string> write_error;
  auto answer = config_.http->stream(request, head, [&](std::string_view chunk) {
    auto written =
        file->append(std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()));
    if (!written) {
      write_error = std::move(written.error());
      return false;
    }
    progress(chunk.size(), total);
    return true;
  });
  if (write_error) return std::unexpected(std::move(*write_error));
  if (!answer) return std::unexpected(exchange_error("download", answer.error()));
  if (!is_success(answer->status))
    return std::unexpected(
        fmt::format("The update download answered with status {}.", answer->status));
  if (auto checked = check_package(*file, *signature); !checked)
    return std::unexpected(std::move(checked.error()));
  return std::move(*file);
}

std::expected<void, std::string> Updater::check_package(
    const PackageFile& file, const minisign::Signature& signature) const {
  std::expected<void, std::string> checked;
  std::expected<void, std::string> read;
  if (signature.prehashed) {
    minisign::MessageHash hash;
    read = file.read([&](std::span<const std::uint8_t> piece) { hash.update(piece); });
    if (read) checked = hash.check(key_, signature);
  } else {
    // The older kind signs the message itself, which the check needs whole.
    read = file.view([&](std::span<const std::uint8_t> bytes) {
      checked = minisign::check_message(key_, signature, bytes);
    });
  }
  if (!read) return read;
  return checked;
}

std::expected<void, std::string> Updater::install(PackageFile package) {
  return package.replace_program();
}

namespace {

std::expected<Updater, std::string> make_updater(app::App& app) {
  UpdaterConfig config;
  config.endpoint = app.updater.feed_url ? app.updater.feed_url() : update_feed_url();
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

bool meeting_running(app::App& app) {
  if (!app.meetings) return false;
  const voice::MeetingState state = voice::meeting_snapshot(*app.meetings);
  return state.active || state.saving;
}

std::expected<std::filesystem::path, std::string> running_executable(app::App& app) {
  if (!app.updater.executable.empty()) return app.updater.executable;
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error)
    return std::unexpected(fmt::format("Kelvo can't find its program file: {}.", error.message()));
  if (path.string().ends_with(" (deleted)"))  // replaced since this process started
    return std::unexpected(
        "Kelvo's program file was replaced since it started. Restart Kelvo first.");
  return path;
}

}  // namespace

void remove_update_leftovers(app::App& app) {
  if (auto executable = running_executable(app)) remove_update_leftovers(*executable);
}

std::expected<std::optional<AvailableUpdate>, std::string> check_for_update(app::App& app) {
  auto updater = make_updater(app);
  auto found = updater ? check_with(*updater) : std::unexpected(std::move(updater.error()));
  if (!found) log::warn(log::kApp, "check update: {}", found.error());
  return found;
}

std::expected<void, std::string> install_update(app::App& app) {
  if (app.updates.busy.exchange(true)) {
    log::warn(log::kApp, "install update: An update is already being installed.");
    return std::unexpected("An update is already being installed.");
  }
  auto fail = [&app](std::string text) -> std::expected<void, std::string> {
    log::warn(log::kApp, "install update: {}", text);
    app.updates.busy = false;
    return std::unexpected(std::move(text));
  };
  if (meeting_running(app)) return fail("Finish saving your meeting before updating Kelvo.");
  auto updater = make_updater(app);
  if (!updater) return fail(std::move(updater.error()));
  auto found = check_with(*updater);
  if (!found) return fail(std::move(found.error()));
  if (!*found) return fail("Kelvo is already up to date.");

  auto executable = running_executable(app);
  if (!executable) return fail(std::move(executable.error()));
  std::uint64_t downloaded = 0;
  auto package = updater->download(
      **found, *executable, [&](std::size_t chunk, std::optional<std::uint64_t> total) {
        downloaded += chunk;
        nlohmann::ordered_json payload = {{"downloaded", downloaded}, {"total", nullptr}};
        if (total) payload["total"] = *total;
        app.services.host.emit("update-progress", payload);
      });
  if (!package) return fail(std::move(package.error()));
  if (meeting_running(app))
    return fail("A meeting started during download. Finish it before updating.");

  if (auto installed = Updater::install(std::move(*package)); !installed)
    return fail(std::move(installed.error()));
  log::info(log::kApp, "update {} installed; restarting", (*found)->version);
  app.services.host.restart();
  return {};
}

}  // namespace kelvo::shell
