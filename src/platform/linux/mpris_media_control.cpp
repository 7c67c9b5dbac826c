#include "platform/linux/mpris_media_control.h"

#include <gio/gio.h>
#include <pulse/pulseaudio.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvo::platform::linux_impl {
namespace {

constexpr int kBusTimeoutMs = 3000;
constexpr auto kSoundServerTimeout = std::chrono::seconds(3);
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

struct MainloopFree {
  void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};
struct ContextFree {
  void operator()(pa_context* c) const {
    pa_context_disconnect(c);
    pa_context_unref(c);
  }
};
struct OperationFree {
  void operator()(pa_operation* o) const { pa_operation_unref(o); }
};

// One short conversation with the sound server, driven on this thread with a deadline.
class SoundServer {
 public:
  std::expected<void, std::string> connect() {
    loop_.reset(pa_mainloop_new());
    if (!loop_) return std::unexpected(std::string("the sound server can't be reached"));
    context_.reset(pa_context_new(pa_mainloop_get_api(loop_.get()), "Kelvo media keys"));
    if (!context_ || pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
      return std::unexpected(failure("the sound server can't be reached"));
    const bool ready = run_until([&] {
      const pa_context_state_t state = pa_context_get_state(context_.get());
      return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!ready || pa_context_get_state(context_.get()) != PA_CONTEXT_READY)
      return std::unexpected(failure("the sound server can't be reached"));
    return {};
  }

  std::expected<std::string, std::string> default_sink() {
    struct Reply {
      bool done = false;
      std::string sink;
    } reply;
    auto on_info = [](pa_context*, const pa_server_info* info, void* data) {
      auto* r = static_cast<Reply*>(data);
      if (info && info->default_sink_name) r->sink = info->default_sink_name;
      r->done = true;
    };
    if (!wait_for(pa_context_get_server_info(context_.get(), on_info, &reply), reply.done))
      return std::unexpected(failure("the sound server did not answer"));
    if (reply.sink.empty()) return std::unexpected(std::string("there is no sound output"));
    return reply.sink;
  }

  struct SinkState {
    pa_cvolume volume{};
    bool muted = false;
  };
  std::expected<SinkState, std::string> sink_state(const std::string& sink) {
    struct Reply {
      bool done = false;
      std::optional<SinkState> state;
    } reply;
    auto on_sink = [](pa_context*, const pa_sink_info* info, int eol, void* data) {
      auto* r = static_cast<Reply*>(data);
      if (info && !r->state) r->state = SinkState{info->volume, info->mute != 0};
      if (eol != 0) r->done = true;
    };
    if (!wait_for(pa_context_get_sink_info_by_name(context_.get(), sink.c_str(), on_sink, &reply),
                  reply.done) ||
        !reply.state)
      return std::unexpected(failure("the sound output is gone"));
    return *reply.state;
  }

  std::expected<void, std::string> set_volume(const std::string& sink, const pa_cvolume& volume) {
    Done done;
    return finish(pa_context_set_sink_volume_by_name(context_.get(), sink.c_str(), &volume,
                                                     &Done::on_success, &done),
                  done);
  }
  std::expected<void, std::string> set_mute(const std::string& sink, bool muted) {
    Done done;
    return finish(pa_context_set_sink_mute_by_name(context_.get(), sink.c_str(), muted ? 1 : 0,
                                                   &Done::on_success, &done),
                  done);
  }

 private:
  struct Done {
    bool done = false;
    bool success = false;
    static void on_success(pa_context*, int success, void* data) {
      auto* d = static_cast<Done*>(data);
      d->success = success != 0;
      d->done = true;
    }
  };

  std::expected<void, std::string> finish(pa_operation* operation, Done& done) {
    if (!wait_for(operation, done.done) || !done.success)
      return std::unexpected(failure("the sound server refused the change"));
    return {};
  }

  bool wait_for(pa_operation* operation, const bool& done) {
    if (!operation) return false;
    std::unique_ptr<pa_operation, OperationFree> owned(operation);
    const bool finished = run_until([&] { return done; });
    if (!finished) pa_operation_cancel(operation);
    return finished;
  }

  template <typename Done>
  bool run_until(Done&& finished) {
    const auto deadline = std::chrono::steady_clock::now() + kSoundServerTimeout;
    while (!finished()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      if (pa_mainloop_prepare(loop_.get(), 50'000) < 0 || pa_mainloop_poll(loop_.get()) < 0 ||
          pa_mainloop_dispatch(loop_.get()) < 0)
        return false;
    }
    return true;
  }

  std::string failure(std::string_view what) const {
    const int code = context_ ? pa_context_errno(context_.get()) : PA_OK;
    if (code == PA_OK) return std::string(what);
    return std::string(what) + " (" + pa_strerror(code) + ")";
  }

  std::unique_ptr<pa_mainloop, MainloopFree> loop_;
  std::unique_ptr<pa_context, ContextFree> context_;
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
