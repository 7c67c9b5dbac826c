#include "shell/voice_download.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "base/catch_all.h"
#include "server/api/api_client.h"
#include "server/http/failure_text.h"
#include "shell/voice_settings.h"
#include "voice/voice.h"
#include "voice/voice_archive.h"
#include "voice/voice_files.h"

namespace kelvo::shell {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The most reserved ahead from an announced length: an absurd one must not exhaust memory
// before a byte has arrived. Past it the buffer grows with what is received.
constexpr std::size_t kMaxReserve = std::size_t{64} << 20;

void emit_voice_assets(app::App& app, std::string_view stage, int pct) {
  nlohmann::ordered_json payload;  // keys in byte order of their names
  payload["pct"] = pct;
  payload["stage"] = stage;
  app.services.host.emit("voice-assets", payload);
}

std::optional<std::uint64_t> announced_length(const server::http::Response& head) {
  for (const auto& [name, value] : head.headers) {
    if (name.size() != 14 || strncasecmp(name.c_str(), "content-length", 14) != 0) continue;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return n;
  }
  return std::nullopt;
}

// Writes the whole file beside its place and renames it over, so that a reader never meets
// half of it.
std::expected<void, std::string> write_file(const fs::path& path, std::string_view bytes) {
  const fs::path tmp = path.string() + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return std::unexpected(
        fmt::format("{}: {}", tmp.string(), std::generic_category().message(errno)));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const int err = errno;
  const bool ok = done == bytes.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    const std::string text = std::generic_category().message(ok ? errno : err);
    ::unlink(tmp.c_str());
    return std::unexpected(fmt::format("{}: {}", path.string(), text));
  }
  return {};
}

struct Download {
  app::App& app;
  const app::VoiceFilesSetup& setup;
  const server::http::Client& client;

  // The archive's bytes once they passed their digest test, or the run's error text.
  std::expected<std::string, std::string> fetch(const app::VoiceAsset& asset) const {
    server::http::Request request;
    request.url = asset.url;
    request.timeout = std::chrono::milliseconds(0);  // no limit on the whole download
    request.connect_timeout = setup.connect_timeout;
    request.max_redirects = 10;
    request.max_body = setup.max_archive;

    std::string buffer;
    std::uint64_t total = 0;
    std::uint8_t last_pct = 255;
    bool head_seen = false;
    bool stalled = false;
    Clock::time_point last_piece = Clock::now();
    server::http::CancelToken stall([&] {
      if (Clock::now() - last_piece <= setup.piece_timeout) return false;
      stalled = true;
      return true;
    });
    // Each head (a redirect's too) restarts the limit; the final one's length is the total.
    const server::http::HeadSink on_head = [&](const server::http::Response& head) {
      last_piece = Clock::now();
      if (!server::http::is_success(head.status)) return;
      head_seen = true;
      total = announced_length(head).value_or(0);
      buffer.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(total, kMaxReserve)));
    };
    const server::http::ChunkSink on_chunk = [&](std::string_view piece) {
      last_piece = Clock::now();
      buffer.append(piece);
      if (total != 0) {
        const auto pct = static_cast<std::uint8_t>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(buffer.size()) * 100 / total, 100));
        if (pct != last_pct) {
          last_pct = pct;
          emit_voice_assets(app, asset.label, pct);
        }
      }
      return true;
    };
    auto answer = client.stream(request, on_head, on_chunk, &stall);
    if (!answer) {
      if (stalled && head_seen)
        return std::unexpected(fmt::format(
            "Download of the {} stalled. Check your connection and try again.", asset.label));
      // In Kelvo's words: the transfer library's own text means nothing to the user.
      server::http::Error error = answer.error();
      if (stalled) error.kind = server::http::Error::Kind::TimedOut;
      const std::string text =
          server::http::failure_text(error, "the server", "the " + asset.label);
      if (head_seen)
        return std::unexpected(fmt::format("Download of the {} stopped: {}", asset.label, text));
      return std::unexpected(fmt::format("Couldn't download the {}: {}", asset.label, text));
    }
    if (!server::http::is_success(answer->status))
      return std::unexpected(fmt::format("Couldn't download the {}: HTTP {} {}", asset.label,
                                         answer->status, status_phrase(answer->status)));
    if (voice::sha256_hex(buffer) != asset.sha256)
      return std::unexpected(
          fmt::format("The downloaded {} didn't pass its integrity check, so Kelvo won't use it.",
                      asset.label));
    return buffer;
  }

  std::expected<void, std::string> install(const app::VoiceAsset& asset,
                                           const fs::path& dir) const {
    const bool engine = asset.dir == "runtime";
    const fs::path marker = dir / fmt::format(".{}.ok", asset.dir);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(marker, ec))) {
      if (!engine) return {};
      if (voice::verify_speech_engine_files(dir / asset.dir, asset.sha256)) return {};
    }
    auto archive = fetch(asset);
    if (!archive) return std::unexpected(archive.error());
    emit_voice_assets(app, fmt::format("unpacking the {}", asset.label), 100);
    fs::remove_all(dir / asset.dir, ec);
    const std::span<const std::uint8_t> bytes(
        reinterpret_cast<const std::uint8_t*>(archive->data()), archive->size());
    if (auto unpacked = voice::extract_archive(bytes, dir / asset.dir, asset.keep); !unpacked)
      return std::unexpected(unpacked.error());
    if (engine)
      if (auto copied = write_file(dir / voice::kVerifiedEngineArchive, *archive); !copied)
        return copied;
    return write_file(marker, asset.sha256);
  }
};

// Clears `downloading` on every way out of a run that set it. A run that ends by throwing also
// leaves the page's text as the reason and shows the pages the cleared flag.
class DownloadingFlag {
 public:
  explicit DownloadingFlag(app::App& app) : app_(app) {}
  DownloadingFlag(const DownloadingFlag&) = delete;
  DownloadingFlag& operator=(const DownloadingFlag&) = delete;
  ~DownloadingFlag() {
    if (cleared_) return;
    clear(std::string(base::kUnexpectedFailure));
    try {
      refresh_voice_status(app_);
    } catch (...) {  // the flag is down; the pages see it with the next status
    }
  }
  void clear(std::optional<std::string> reason) {
    cleared_ = true;
    app_.state->voice_status_cache.with([&](app::VoiceStatus& s) {
      s.downloading = false;
      if (reason) s.reason = std::move(reason);
    });
  }

 private:
  app::App& app_;
  bool cleared_ = false;
};

}  // namespace

std::string_view engine_sha256(const app::VoiceFilesSetup& setup) {
  for (const auto& asset : setup.assets)
    if (asset.dir == "runtime") return asset.sha256;
  return {};
}

std::string_view status_phrase(long status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "<unknown status code>";
  }
}

std::optional<std::string> prepare_voice(app::App& app) {
  const auto dir = voice_files_dir(app);
  if (!dir) return "No app data folder.";
  const bool already = app.state->voice_status_cache.with(
      [](app::VoiceStatus& s) { return std::exchange(s.downloading, true); });
  if (already) return std::nullopt;
  DownloadingFlag flag(app);
  refresh_voice_status(app);

  const app::VoiceFilesSetup& setup = app.voice_files;
  const auto client = setup.client
                          ? setup.client
                          : std::make_shared<const server::http::Client>(
                                server::http::Trust::BuiltIn, std::string(server::kUserAgent));
  const Download download{app, setup, *client};
  std::optional<std::string> error;
  for (const auto& asset : setup.assets) {
    if (auto installed = download.install(asset, *dir); !installed) {
      error = installed.error();
      break;
    }
  }

  flag.clear(error);
  load_wake_word(app);
  return error;
}

}  // namespace kelvo::shell
