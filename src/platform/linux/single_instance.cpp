#include "platform/linux/single_instance.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/json_text.h"
#include "base/log.h"

namespace kelvo::platform::linux_impl {
namespace {

constexpr size_t kMaxMessage = 64 * 1024;
constexpr gulong kConnectPauseUs = 50'000;

struct GFree {
  void operator()(void* p) const { g_object_unref(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, GFree>;

// One second launch being read to its end.
struct Reader {
  Owned<GSocketConnection> connection;
  std::string data;
  SingleInstance::Handler* handler;
};

void read_more(Reader* reader);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reader> reader(static_cast<Reader*>(data));
  GError* error = nullptr;
  GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (!bytes) {
    kelvo::log::warn(kelvo::log::kApp, "second launch: {}", error->message);
    g_error_free(error);
    return;
  }
  gsize size = 0;
  const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  reader->data.append(chunk ? chunk : "", size);
  g_bytes_unref(bytes);
  if (reader->data.size() > kMaxMessage) {
    kelvo::log::warn(kelvo::log::kApp, "second launch: message too long");
    return;
  }
  if (size > 0) {
    read_more(reader.release());
    return;
  }
  const nlohmann::json message = base::parse_json_value(reader->data).value_or(nlohmann::json());
  if (!message.is_object() || !message.value("args", nlohmann::json()).is_array() ||
      !message.value("cwd", nlohmann::json()).is_string()) {
    kelvo::log::warn(kelvo::log::kApp, "second launch: unreadable message");
    return;
  }
  std::vector<std::string> args;
  for (const auto& a : message["args"])
    if (a.is_string()) args.push_back(a.get<std::string>());
  (*reader->handler)(std::move(args), message["cwd"].get<std::string>());
}

void read_more(Reader* reader) {
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(reader->connection.get()));
  g_input_stream_read_bytes_async(in, 4096, G_PRIORITY_DEFAULT, nullptr, on_read, reader);
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  GError* error = nullptr;
  GCredentials* peer = g_socket_get_credentials(g_socket_connection_get_socket(connection), &error);
  const bool same_user = peer && g_credentials_get_unix_user(peer, nullptr) == getuid();
  if (peer) g_object_unref(peer);
  if (error) g_error_free(error);
  if (!same_user) {
    kelvo::log::warn(kelvo::log::kApp, "second launch: refused a connection of another user");
    return TRUE;
  }
  g_object_ref(connection);
  read_more(new Reader{
      Owned<GSocketConnection>(connection), {}, static_cast<SingleInstance::Handler*>(data)});
  return TRUE;
}

std::string take_error(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

}  // namespace

std::expected<SingleInstance, std::string> SingleInstance::acquire(const std::filesystem::path& dir,
                                                                   std::string_view name) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected("couldn't create " + dir.string() + ": " + std::strerror(errno));
  const std::filesystem::path lock = dir / (std::string(name) + ".lock");
  const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return std::unexpected("couldn't open " + lock.string() + ": " + std::strerror(errno));
  std::filesystem::path socket = dir / (std::string(name) + ".sock");
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return SingleInstance(fd, std::move(socket));
  const int err = errno;
  ::close(fd);
  if (err != EWOULDBLOCK)
    return std::unexpected("couldn't lock " + lock.string() + ": " + std::strerror(err));
  return SingleInstance(-1, std::move(socket));
}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : lock_fd_(other.lock_fd_),
      socket_path_(std::move(other.socket_path_)),
      service_(other.service_),
      handler_(other.handler_) {
  other.lock_fd_ = -1;
  other.service_ = nullptr;
  other.handler_ = nullptr;
}

SingleInstance::~SingleInstance() {
  if (service_) {
    g_socket_service_stop(service_);
    g_socket_listener_close(G_SOCKET_LISTENER(service_));
    g_object_unref(service_);
    ::unlink(socket_path_.c_str());
  }
  delete handler_;
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::expected<void, std::string> SingleInstance::listen(Handler handler) {
  if (!primary() || service_) return std::unexpected(std::string("not the first instance"));
  // We hold the lock, so a socket file left here belongs to an instance that has ended.
  ::unlink(socket_path_.c_str());
  Owned<GSocketAddress> address(g_unix_socket_address_new(socket_path_.c_str()));
  GSocketService* service = g_socket_service_new();
  GError* error = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service), address.get(),
                                     G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, nullptr,
                                     nullptr, &error)) {
    g_object_unref(service);
    return std::unexpected("couldn't listen on " + socket_path_.string() + ": " +
                           take_error(error));
  }
  ::chmod(socket_path_.c_str(), 0600);
  service_ = service;
  handler_ = new Handler(std::move(handler));
  g_signal_connect(service_, "incoming", G_CALLBACK(on_incoming), handler_);
  g_socket_service_start(service_);
  return {};
}

std::expected<void, std::string> SingleInstance::forward(const std::vector<std::string>& args,
                                                         const std::string& working_dir,
                                                         int attempts) const {
  const std::string message = nlohmann::json{{"args", args}, {"cwd", working_dir}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
  Owned<GSocketAddress> address(g_unix_socket_address_new(socket_path_.c_str()));
  Owned<GSocketClient> client(g_socket_client_new());
  std::string failure;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) g_usleep(kConnectPauseUs);
    GError* error = nullptr;
    GSocketConnection* raw =
        g_socket_client_connect(client.get(), G_SOCKET_CONNECTABLE(address.get()), nullptr, &error);
    if (!raw) {
      failure = take_error(error);
      continue;
    }
    Owned<GSocketConnection> connection(raw);
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(raw));
    if (!g_output_stream_write_all(out, message.data(), message.size(), nullptr, nullptr, &error) ||
        !g_io_stream_close(G_IO_STREAM(raw), nullptr, &error))
      return std::unexpected("couldn't reach the running Kelvo: " + take_error(error));
    return {};
  }
  return std::unexpected("couldn't reach the running Kelvo: " + failure);
}

}  // namespace kelvo::platform::linux_impl
