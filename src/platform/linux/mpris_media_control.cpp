#include "platform/linux/mpris_media_control.h"

#include <gio/gio.h>
#include <pulse/pulseaudio.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/pulse_connection.h"

namespace kelvo::platform::linux_impl {
namespace {

constexpr int kBusTimeoutMs = 3000;
constexpr std::chrono::milliseconds kSoundServerTimeout{3000};
constexpr std::string_view kPlayerPrefix = "org.mpris.MediaPlayer2.";
constexpr const char* kPlayerPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

std::string error_text(const GError* error, std::string_view fallback) {
  return error ? std::string(error->message) : std::string(fallback);
}

// ---- MPRIS -------------------------------------------------------------------------------

std::vector<std::string> player_names(GDBusConnection* bus) {
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
      nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, nullptr);
  std::vector<std::string> names;
  if (!reply) return names;
  g_autoptr(GVariantIter) iter = nullptr;
  g_variant_get(reply, "(as)", &iter);
  const gchar* name = nullptr;
  while (g_variant_iter_next(iter, "&s", &name)) {
    if (std::string_view(name).starts_with(kPlayerPrefix)) names.emplace_back(name);
  }
  return names;
}

bool is_playing(GDBusConnection* bus, const std::string& name) {
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, name.c_str(), kPlayerPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kPlayerInterface, "PlaybackStatus"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, nullptr);
  if (!reply) return false;
  g_autoptr(GVariant) value = nullptr;
  g_variant_get(reply, "(v)", &value);
  return g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) &&
         std::string_view(g_variant_get_string(value, nullptr)) == "Playing";
}

std::expected<void, std::string> player_key(const char* method, unsigned presses) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return std::unexpected(error_text(error, "no session bus"));
  const std::vector<std::string> names = player_names(bus);
  if (names.empty()) return std::unexpected(std::string("no media player is running"));
  std::string chosen = names.front();
  for (const std::string& name : names) {
    if (is_playing(bus, name)) {
      chosen = name;
      break;
    }
  }
  for (unsigned i = 0; i < presses; ++i) {
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, chosen.c_str(), kPlayerPath, kPlayerInterface, method, nullptr, nullptr,
        G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, &error);
    if (!reply) return std::unexpected(error_text(error, "the media player did not answer"));
  }
  return {};
}

// ---- PulseAudio --------------------------------------------------------------------------

// One short conversation with the sound server, on the program's shared connection: its
// default output, that output's volume and mute state, and a change of either. Every call holds
// the connection's loop locked.
class SoundServer {
 public:
  std::expected<void, std::string> connect() {
    auto connection = shared_pulse_connection(kSoundServerTimeout);
    if (!connection)
      return std::unexpected("the sound server can't be reached (" + connection.error().text + ")");
    connection_ = std::move(*connection);
    return {};
  }

  std::expected<std::string, std::string> default_sink() {
    PulseConnection::Lock lock(*connection_);
    std::string sink;
    auto on_info = [](pa_context*, const pa_server_info* info, void* data) {
      if (info && info->default_sink_name)
        *static_cast<std::string*>(data) = info->default_sink_name;
    };
    if (!connection_->wait_for(pa_context_get_server_info(context(), on_info, &sink),
                               kSoundServerTimeout))
      return std::unexpected(failure("the sound server did not answer"));
    if (sink.empty()) return std::unexpected(std::string("there is no sound output"));
    return sink;
  }

  struct SinkState {
    pa_cvolume volume{};
    bool muted = false;
  };
  std::expected<SinkState, std::string> sink_state(const std::string& sink) {
    PulseConnection::Lock lock(*connection_);
    std::optional<SinkState> state;
    auto on_sink = [](pa_context*, const pa_sink_info* info, int, void* data) {
      auto* found = static_cast<std::optional<SinkState>*>(data);
      if (info && !*found) *found = SinkState{info->volume, info->mute != 0};
    };
    if (!connection_->wait_for(
            pa_context_get_sink_info_by_name(context(), sink.c_str(), on_sink, &state),
            kSoundServerTimeout) ||
        !state)
      return std::unexpected(failure("the sound output is gone"));
    return *state;
  }

  std::expected<void, std::string> set_volume(const std::string& sink, const pa_cvolume& volume) {
    PulseConnection::Lock lock(*connection_);
    bool success = false;
    return finish(
        pa_context_set_sink_volume_by_name(context(), sink.c_str(), &volume, &on_success, &success),
        success);
  }
  std::expected<void, std::string> set_mute(const std::string& sink, bool muted) {
    PulseConnection::Lock lock(*connection_);
    bool success = false;
    return finish(pa_context_set_sink_mute_by_name(context(), sink.c_str(), muted ? 1 : 0,
                                                   &on_success, &success),
                  success);
  }

 private:
  static void on_success(pa_context*, int success, void* data) {
    *static_cast<bool*>(data) = success != 0;
  }

  pa_context* context() const { return connection_->context(); }

  // With the loop locked.
  std::expected<void, std::string> finish(pa_operation* operation, const bool& success) {
    if (!connection_->wait_for(operation, kSoundServerTimeout) || !success)
      return std::unexpected(failure("the sound server refused the change"));
    return {};
  }

  // With the loop locked.
  std::string failure(std::string_view what) const {
    const int code = pa_context_errno(context());
    if (code == PA_OK) return std::string(what);
    return std::string(what) + " (" + pa_strerror(code) + ")";
  }

  std::shared_ptr<PulseConnection> connection_;
};

std::expected<void, std::string> volume_key(MediaKey key, unsigned presses) {
  SoundServer server;
  if (auto connected = server.connect(); !connected) return connected;
  auto sink = server.default_sink();
  if (!sink) return std::unexpected(sink.error());
  auto state = server.sink_state(*sink);
  if (!state) return std::unexpected(state.error());
  if (key == MediaKey::Mute) {
    // The mute key toggles; pressing it twice leaves the sink as it was.
    return server.set_mute(*sink, (presses % 2 == 1) != state->muted);
  }
  const pa_volume_t step =
      static_cast<pa_volume_t>(PA_VOLUME_NORM * kVolumeStepPercent / 100 * presses);
  pa_cvolume volume = state->volume;
  if (key == MediaKey::VolumeUp)
    pa_cvolume_inc_clamp(&volume, step, PA_VOLUME_NORM);
  else
    pa_cvolume_dec(&volume, step);
  return server.set_volume(*sink, volume);
}

}  // namespace

std::expected<void, std::string> MprisMediaControl::press(MediaKey key, unsigned presses) {
  switch (key) {
    case MediaKey::PlayPause:
      return player_key("PlayPause", presses);
    case MediaKey::Next:
      return player_key("Next", presses);
    case MediaKey::Previous:
      return player_key("Previous", presses);
    case MediaKey::VolumeUp:
    case MediaKey::VolumeDown:
    case MediaKey::Mute:
      break;
  }
  return volume_key(key, presses);
}

std::expected<void, std::string> MprisMediaControl::open_uri(std::string_view uri) {
  return handler_.open(uri);
}

}  // namespace kelvo::platform::linux_impl
