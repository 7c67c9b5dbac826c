#include "platform/linux/pulse_audio_host.h"

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/linux/pulse_connection.h"

namespace kelvo::platform::linux_impl {
namespace {

constexpr const char* kClientName = "Kelvo";
// Capture fragments: the server hands over about this much audio at a time.
constexpr pa_usec_t kFragmentUsec = 20'000;

// What one device looked like when it was listed.
struct DeviceInfo {
  Direction direction = Direction::Input;
  std::string pa_name;  // the source or sink name on the server
  std::string
      record_from;  // the source that an input stream records: itself, or the sink's monitor
  std::string description;  // empty when the server gave none
  pa_sample_spec spec{};
  bool monitor = false;  // a sink's monitor source
};

// The shared connection, for questions.
std::expected<std::shared_ptr<PulseConnection>, AudioFailure> shared(
    std::chrono::milliseconds timeout = kPulseTimeout) {
  auto connection = shared_pulse_connection(timeout);
  if (!connection) return std::unexpected(audio_error::backend(connection.error()));
  return connection;
}

// A connection of its own, for an input stream.
std::expected<std::unique_ptr<PulseConnection>, AudioFailure> connect() {
  auto connection = PulseConnection::connect(kClientName);
  if (!connection) return std::unexpected(audio_error::backend(connection.error()));
  return connection;
}

// The sample format that a device's own format is delivered in (the server converts byte order
// and 24-bit samples on the way).
SampleFormat format_of(pa_sample_format_t format) {
  switch (format) {
    case PA_SAMPLE_U8:
      return SampleFormat::U8;
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE:
      return SampleFormat::F32;
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE:
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE:
    case PA_SAMPLE_S24_32LE:
    case PA_SAMPLE_S24_32BE:
      return SampleFormat::I32;
    default:
      return SampleFormat::I16;  // 16-bit, A-law and mu-law
  }
}

StreamConfig config_of(const pa_sample_spec& spec) {
  return StreamConfig{spec.channels, spec.rate, format_of(spec.format)};
}

DeviceInfo from_source(const pa_source_info& info) {
  return DeviceInfo{Direction::Input, info.name,
                    info.name,        info.description ? info.description : "",
                    info.sample_spec, info.monitor_of_sink != PA_INVALID_INDEX};
}

DeviceInfo from_sink(const pa_sink_info& info) {
  return DeviceInfo{Direction::Output, info.name,
                    info.monitor_source_name ? info.monitor_source_name : "",
                    info.description ? info.description : "", info.sample_spec};
}

struct SourceQuery {
  std::vector<DeviceInfo> found;
  bool include_monitors = false;
  bool missing = false;  // the server answered that no such source exists
};

void on_source(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* query = static_cast<SourceQuery*>(userdata);
  if (eol < 0) query->missing = true;
  if (eol != 0 || !info) return;
  if (info->monitor_of_sink != PA_INVALID_INDEX && !query->include_monitors) return;
  query->found.push_back(from_source(*info));
}

struct SinkQuery {
  std::vector<DeviceInfo> found;
  bool missing = false;
};

void on_sink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  auto* query = static_cast<SinkQuery*>(userdata);
  if (eol < 0) query->missing = true;
  if (eol != 0 || !info) return;
  query->found.push_back(from_sink(*info));
}

// The device of this direction and name now, with the loop locked; `device_gone` when the
// server no longer has it.
std::expected<DeviceInfo, AudioFailure> look_up(PulseConnection& connection, Direction direction,
                                                const std::string& name) {
  bool finished;
  bool missing;
  std::vector<DeviceInfo> found;
  if (direction == Direction::Input) {
    SourceQuery query;
    query.include_monitors = true;
    finished = connection.wait_for(
        pa_context_get_source_info_by_name(connection.context(), name.c_str(), on_source, &query));
    missing = query.missing;
    found = std::move(query.found);
  } else {
    SinkQuery query;
    finished = connection.wait_for(
        pa_context_get_sink_info_by_name(connection.context(), name.c_str(), on_sink, &query));
    missing = query.missing;
    found = std::move(query.found);
  }
  if (!found.empty()) return std::move(found.front());
  if (missing && pa_context_errno(connection.context()) == PA_ERR_NOENTITY)
    return std::unexpected(audio_error::device_gone());
  if (!finished) return std::unexpected(audio_error::backend(connection.unanswered()));
  return std::unexpected(audio_error::backend(AudioFailure::Failed, connection.last_error()));
}

// Which sample formats an input stream can be asked for.
std::optional<pa_sample_format_t> stream_format(SampleFormat format) {
  switch (format) {
    case SampleFormat::F32:
      return PA_SAMPLE_FLOAT32NE;
    case SampleFormat::I32:
      return PA_SAMPLE_S32NE;
    case SampleFormat::I16:
      return PA_SAMPLE_S16NE;
    case SampleFormat::U8:
      break;
  }
  return std::nullopt;
}

class PulseInputStream final : public InputStream {
 public:
  PulseInputStream(std::unique_ptr<PulseConnection> connection, pa_stream* stream,
                   SampleFormat format, std::string source, InputCallbacks callbacks)
      : connection_(std::move(connection)),
        stream_(stream),
        format_(format),
        source_(std::move(source)),
        callbacks_(std::move(callbacks)) {
    PulseConnection::Lock lock(*connection_);
    pa_stream_set_state_callback(stream_, on_state, this);
    pa_stream_set_read_callback(stream_, on_read, this);
  }

  ~PulseInputStream() override {
    {
      PulseConnection::Lock lock(*connection_);
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    connection_.reset();  // stops the loop thread: no callback runs after this
  }

  std::expected<void, AudioFailure> start() override {
    PulseConnection::Lock lock(*connection_);
    const pa_sample_spec* spec = pa_stream_get_sample_spec(stream_);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, spec));
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream_, source_.c_str(), &attr, flags) < 0)
      return std::unexpected(start_error());
    bool ready = connection_->wait_until([&] {
      pa_stream_state_t state = pa_stream_get_state(stream_);
      return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    if (ready && pa_stream_get_state(stream_) == PA_STREAM_READY) {
      started_ = true;
      return {};
    }
    if (!ready && connection_->ready())
      return std::unexpected(audio_error::backend(connection_->unanswered()));
    return std::unexpected(start_error());
  }

 private:
  AudioFailure start_error() const {
    int error = pa_context_errno(connection_->context());
    if (error == PA_ERR_NOENTITY) return audio_error::stream_device_gone();
    return audio_error::backend(AudioFailure::Failed, pa_strerror(error));
  }

  static void on_state(pa_stream* stream, void* userdata) {
    auto* self = static_cast<PulseInputStream*>(userdata);
    self->connection_->signal();
    if (!self->started_ || self->reported_) return;
    pa_stream_state_t state = pa_stream_get_state(stream);
    if (PA_STREAM_IS_GOOD(state)) return;
    // The server ends the stream once when its device goes or the connection breaks.
    self->reported_ = true;
    int error = pa_context_errno(self->connection_->context());
    const AudioFailure failure =
        (error == PA_ERR_KILLED || error == PA_ERR_NOENTITY)
            ? audio_error::device_gone()
            : audio_error::backend(AudioFailure::Failed, pa_strerror(error));
    if (self->callbacks_.error) self->callbacks_.error(failure);
  }

  static void on_read(pa_stream* stream, std::size_t, void* userdata) {
    auto* self = static_cast<PulseInputStream*>(userdata);
    while (pa_stream_readable_size(stream) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      if (data) self->deliver(data, bytes);  // no data: a hole in the recording, skipped
      pa_stream_drop(stream);
    }
  }

  void deliver(const void* data, std::size_t bytes) {
    if (!callbacks_.data) return;
    switch (format_) {
      case SampleFormat::F32:
        callbacks_.data(InputBuffer(typed<float>(data, bytes)));
        break;
      case SampleFormat::I32:
        callbacks_.data(InputBuffer(typed<std::int32_t>(data, bytes)));
        break;
      case SampleFormat::I16:
      case SampleFormat::U8:  // never built: see stream_format
        callbacks_.data(InputBuffer(typed<std::int16_t>(data, bytes)));
        break;
    }
  }

  // The bytes as samples of T, copied into the scratch store when they are not aligned for T.
  template <typename T>
  std::span<const T> typed(const void* data, std::size_t bytes) {
    std::size_t count = bytes / sizeof(T);
    if (reinterpret_cast<std::uintptr_t>(data) % alignof(T) == 0)
      return {static_cast<const T*>(data), count};
    scratch_.resize((count * sizeof(T) + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    std::memcpy(scratch_.data(), data, count * sizeof(T));
    return {reinterpret_cast<const T*>(scratch_.data()), count};
  }

  std::unique_ptr<PulseConnection> connection_;
  pa_stream* stream_;
  SampleFormat format_;
  std::string source_;
  InputCallbacks callbacks_;
  bool started_ = false;   // touched with the loop locked
  bool reported_ = false;  // on the loop thread only
  std::vector<std::uint64_t> scratch_;
};

class PulseEndpoint final : public AudioEndpoint {
 public:
  explicit PulseEndpoint(DeviceInfo info) : info_(std::move(info)) {}

  std::expected<std::string, AudioFailure> name() const override {
    if (info_.description.empty())
      return std::unexpected(
          audio_error::backend(AudioFailure::Failed, "the device has no description"));
    return info_.description;
  }
  Direction direction() const override { return info_.direction; }
  std::expected<StreamConfig, AudioFailure> default_input_config() const override {
    return default_config(Direction::Input);
  }
  std::expected<StreamConfig, AudioFailure> default_output_config() const override {
    return default_config(Direction::Output);
  }

  std::expected<std::unique_ptr<InputStream>, AudioFailure> build_input_stream(
      const StreamConfig& config, InputCallbacks callbacks) override {
    std::optional<pa_sample_format_t> format = stream_format(config.format);
    if (!format || config.rate == 0 || config.channels == 0)
      return std::unexpected(audio_error::config_not_supported());
    pa_sample_spec spec{*format, config.rate, static_cast<std::uint8_t>(config.channels)};
    if (config.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec))
      return std::unexpected(audio_error::config_not_supported());
    auto connection = connect();
    if (!connection) return std::unexpected(connection.error());
    pa_stream* stream;
    {
      PulseConnection::Lock lock(**connection);
      if (info_.record_from.empty()) return std::unexpected(audio_error::device_gone());
      pa_channel_map map;
      pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
      stream = pa_stream_new((*connection)->context(), "Capture", &spec, &map);
      if (!stream)
        return std::unexpected(
            audio_error::backend(AudioFailure::Failed, (*connection)->last_error()));
    }
    return std::make_unique<PulseInputStream>(std::move(*connection), stream, config.format,
                                              info_.record_from, std::move(callbacks));
  }

 private:
  std::expected<StreamConfig, AudioFailure> default_config(Direction direction) const {
    if (direction != info_.direction)
      return std::unexpected(audio_error::stream_type_not_supported());
    auto connection = shared();
    if (!connection) return std::unexpected(connection.error());
    PulseConnection::Lock lock(**connection);
    auto now = look_up(**connection, direction, info_.pa_name);
    if (!now) return std::unexpected(now.error());
    return config_of(now->spec);
  }

  DeviceInfo info_;
};

struct ServerDefaults {
  std::string source;
  std::string sink;
};

void on_server_info(pa_context*, const pa_server_info* info, void* userdata) {
  auto* defaults = static_cast<ServerDefaults*>(userdata);
  if (!info) return;
  if (info->default_source_name) defaults->source = info->default_source_name;
  if (info->default_sink_name) defaults->sink = info->default_sink_name;
}

std::unique_ptr<AudioEndpoint> default_endpoint(Direction direction) {
  auto connection = shared();
  if (!connection) return nullptr;
  PulseConnection::Lock lock(**connection);
  ServerDefaults defaults;
  if (!(*connection)
           ->wait_for(
               pa_context_get_server_info((*connection)->context(), on_server_info, &defaults)))
    return nullptr;
  const std::string& name = direction == Direction::Input ? defaults.source : defaults.sink;
  if (name.empty()) return nullptr;
  auto info = look_up(**connection, direction, name);
  if (!info) return nullptr;
  // A monitor as the default source (a computer without a microphone) is no input.
  if (info->monitor) return nullptr;
  return std::make_unique<PulseEndpoint>(std::move(*info));
}

}  // namespace

std::expected<std::vector<std::unique_ptr<AudioEndpoint>>, AudioFailure>
PulseAudioHost::endpoints() {
  auto connection = shared();
  if (!connection) return std::unexpected(connection.error());
  PulseConnection::Lock lock(**connection);
  pa_context* context = (*connection)->context();
  SourceQuery sources;
  if (!(*connection)->wait_for(pa_context_get_source_info_list(context, on_source, &sources)))
    return std::unexpected(audio_error::backend((*connection)->unanswered()));
  SinkQuery sinks;
  if (!(*connection)->wait_for(pa_context_get_sink_info_list(context, on_sink, &sinks)))
    return std::unexpected(audio_error::backend((*connection)->unanswered()));
  std::vector<std::unique_ptr<AudioEndpoint>> endpoints;
  for (auto& info : sources.found)
    endpoints.push_back(std::make_unique<PulseEndpoint>(std::move(info)));
  for (auto& info : sinks.found)
    endpoints.push_back(std::make_unique<PulseEndpoint>(std::move(info)));
  return endpoints;
}

std::expected<DeviceSnapshot, AudioFailure> PulseAudioHost::snapshot(
    std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  auto connection = shared(bound);
  if (!connection) return std::unexpected(std::move(connection.error()));
  PulseConnection& pulse = **connection;
  PulseConnection::Lock lock(pulse);
  pa_context* context = pulse.context();
  ServerDefaults defaults;
  SourceQuery sources;
  SinkQuery sinks;
  const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 deadline - std::chrono::steady_clock::now()),
                             std::chrono::milliseconds(1));
  if (!pulse.wait_for_all({pa_context_get_server_info(context, on_server_info, &defaults),
                           pa_context_get_source_info_list(context, on_source, &sources),
                           pa_context_get_sink_info_list(context, on_sink, &sinks)},
                          left))
    return std::unexpected(audio_error::backend(pulse.unanswered()));
  DeviceSnapshot snapshot;
  for (const auto& info : sources.found) {
    if (info.pa_name == defaults.source)
      snapshot.default_input = std::make_unique<PulseEndpoint>(info);
    snapshot.endpoints.push_back(std::make_unique<PulseEndpoint>(info));
  }
  for (const auto& info : sinks.found) {
    if (info.pa_name == defaults.sink)
      snapshot.default_output = std::make_unique<PulseEndpoint>(info);
    snapshot.endpoints.push_back(std::make_unique<PulseEndpoint>(info));
  }
  return snapshot;
}

std::unique_ptr<AudioEndpoint> PulseAudioHost::default_input() {
  return default_endpoint(Direction::Input);
}

std::unique_ptr<AudioEndpoint> PulseAudioHost::default_output() {
  return default_endpoint(Direction::Output);
}

}  // namespace kelvo::platform::linux_impl
