#include "platform/linux/pulse_output.h"

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>

#include <cstring>
#include <optional>
#include <utility>

#include "platform/linux/pulse_connection.h"

namespace kelvo::platform::linux_impl {
namespace {

using Connection = std::shared_ptr<PulseConnection>;

// How much audio the server is asked to keep queued: short, so that a sound starts quickly.
constexpr unsigned kTargetLatencyMs = 40;
// How often a long wait looks whether the connection is still there.
constexpr std::chrono::milliseconds kWaitSlice{1000};

struct Sinks {
  std::vector<OutputDevice> devices;
};

void on_sink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  if (eol != 0 || !info) return;
  static_cast<Sinks*>(userdata)->devices.push_back(
      {info->description ? info->description : "", info->name ? info->name : ""});
}

void on_server(pa_context*, const pa_server_info* info, void* userdata) {
  auto* name = static_cast<std::optional<std::string>*>(userdata);
  if (info && info->default_sink_name && *info->default_sink_name) *name = info->default_sink_name;
}

std::expected<std::vector<OutputDevice>, std::string> list_sinks(PulseConnection& connection) {
  PulseConnection::Lock lock(connection);
  Sinks sinks;
  if (!connection.wait_for(pa_context_get_sink_info_list(connection.context(), on_sink, &sinks)))
    return std::unexpected(connection.last_error());
  return sinks.devices;
}

// A playback stream on one sink. Its state is read and changed only with the loop locked; the
// loop's callbacks reach it through the raw pointer, cleared before it goes.
class PulseSink final : public AudioSink {
 public:
  PulseSink(Connection connection, pa_stream* stream) : connection_(std::move(connection)), stream_(stream) {
    pa_stream_set_write_callback(stream_, on_writable, this);
    pa_stream_set_state_callback(stream_, on_state, this);
  }
  ~PulseSink() override {
    PulseConnection::Lock lock(*connection_);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    if (drain_) {
      if (pa_operation_get_state(drain_) == PA_OPERATION_RUNNING) pa_operation_cancel(drain_);
      pa_operation_unref(drain_);
    }
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }

  void append(std::vector<float> samples) override {
    PulseConnection::Lock lock(*connection_);
    if (written_ == pending_.size()) {
      // Nothing left over: the samples are taken as they are, without a copy.
      pending_ = std::move(samples);
      written_ = 0;
    } else {
      pending_.insert(pending_.end(), samples.begin(), samples.end());
    }
    write_some();
  }

  void wait_until_done() override {
    PulseConnection::Lock lock(*connection_);
    drain_wanted_ = true;
    write_some();
    // Unbounded while paused: each slice only checks that the server is still there.
    while (!(drained_ || stopped_ || ended_)) {
      if (!connection_->wait_until([&] { return drained_ || stopped_ || ended_; }, kWaitSlice) &&
          !connection_->ready())
        return;
    }
  }

  void stop() override {
    PulseConnection::Lock lock(*connection_);
    stopped_ = true;
    pending_.clear();
    if (!ended_) unref(pa_stream_flush(stream_, nullptr, nullptr));
    connection_->signal();
  }
  void pause() override { cork(true); }
  void resume() override { cork(false); }
  bool paused() const override {
    PulseConnection::Lock lock(*connection_);
    return paused_;
  }

 private:
  static void unref(pa_operation* op) {
    if (op) pa_operation_unref(op);
  }

  void cork(bool on) {
    PulseConnection::Lock lock(*connection_);
    paused_ = on;
    if (!ended_ && !stopped_) unref(pa_stream_cork(stream_, on ? 1 : 0, nullptr, nullptr));
  }

  // With the loop locked: hands the server what it can take; once all is written and the
  // waiter wants the end, asks to be told when it has played.
  void write_some() {
    if (ended_ || stopped_) return;
    while (written_ < pending_.size()) {
      const std::size_t room = pa_stream_writable_size(stream_);
      if (room == static_cast<std::size_t>(-1) || room < sizeof(float)) break;
      const std::size_t count = std::min(room / sizeof(float), pending_.size() - written_);
      if (pa_stream_write(stream_, pending_.data() + written_, count * sizeof(float), nullptr, 0,
                          PA_SEEK_RELATIVE) < 0) {
        ended_ = true;
        break;
      }
      written_ += count;
    }
    if (written_ == pending_.size() && drain_wanted_ && !drain_ && !ended_)
      drain_ = pa_stream_drain(stream_, on_drained, this);
    if (drain_wanted_ && !drain_ && written_ == pending_.size()) ended_ = true;  // nothing to wait on
    connection_->signal();
  }

  static void on_writable(pa_stream*, size_t, void* userdata) { static_cast<PulseSink*>(userdata)->write_some(); }
  static void on_drained(pa_stream*, int, void* userdata) {
    auto* self = static_cast<PulseSink*>(userdata);
    self->drained_ = true;
    self->connection_->signal();
  }
  static void on_state(pa_stream* stream, void* userdata) {
    auto* self = static_cast<PulseSink*>(userdata);
    // The device went away (the stream may not move) or the server dropped the stream.
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) self->ended_ = true;
    self->connection_->signal();
  }

  Connection connection_;
  pa_stream* stream_;
  pa_operation* drain_ = nullptr;
  std::vector<float> pending_;
  std::size_t written_ = 0;
  bool drain_wanted_ = false;
  bool drained_ = false;
  bool stopped_ = false;
  bool ended_ = false;
  bool paused_ = false;
};

void on_stream_state(pa_stream*, void* userdata) { static_cast<PulseConnection*>(userdata)->signal(); }

// A playback stream on `sink` for samples of `spec`, connected and ready; the server's text
// when the sink is gone or refuses it (or the server does not answer in time).
std::expected<pa_stream*, std::string> connect_playback(PulseConnection& connection, const std::string& sink,
                                                        const pa_sample_spec& spec) {
  PulseConnection::Lock lock(connection);
  pa_stream* stream = pa_stream_new(connection.context(), "Kelvo", &spec, nullptr);
  if (!stream) return std::unexpected(connection.last_error());
  pa_stream_set_state_callback(stream, on_stream_state, &connection);
  pa_buffer_attr attr;
  std::memset(&attr, 0xFF, sizeof attr);  // the server's choice for all but the target length
  attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetLatencyMs * 1000, &spec));
  const auto flags =
      static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
  bool ready = false;
  bool answered = true;
  if (pa_stream_connect_playback(stream, sink.c_str(), &attr, flags, nullptr, nullptr) == 0) {
    answered = connection.wait_until([&] {
      return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) || pa_stream_get_state(stream) == PA_STREAM_READY;
    });
    ready = answered && pa_stream_get_state(stream) == PA_STREAM_READY;
  }
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  if (!ready) {
    std::string error = !answered && connection.ready() ? std::string(pa_strerror(PA_ERR_TIMEOUT)) : connection.last_error();
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    return std::unexpected(std::move(error));
  }
  return stream;
}

// An opened output device: the stream connected at the opening, handed out as the first sink,
// and the sinks made on it, silenced when it closes.
class PulseStream final : public OutputStream {
 public:
  PulseStream(Connection connection, std::string sink, pa_sample_spec spec, pa_stream* opened)
      : connection_(std::move(connection)), sink_(std::move(sink)), spec_(spec), opened_(opened) {}
  ~PulseStream() override {
    if (opened_) {
      PulseConnection::Lock lock(*connection_);
      pa_stream_disconnect(opened_);
      pa_stream_unref(opened_);
    }
    for (auto& made : made_)
      if (auto sink = made.lock()) sink->stop();
  }

  std::expected<std::shared_ptr<AudioSink>, std::string> make_sink() override {
    pa_stream* stream = std::exchange(opened_, nullptr);
    if (!stream) {
      auto connected = connect_playback(*connection_, sink_, spec_);
      if (!connected) return std::unexpected(std::move(connected.error()));
      stream = *connected;
    }
    std::shared_ptr<PulseSink> sink;
    {
      PulseConnection::Lock lock(*connection_);
      sink = std::make_shared<PulseSink>(connection_, stream);
    }
    made_.push_back(sink);
    return sink;
  }

 private:
  Connection connection_;
  std::string sink_;
  pa_sample_spec spec_;
  pa_stream* opened_;  // until the first sink takes it
  std::vector<std::weak_ptr<PulseSink>> made_;
};

std::expected<pa_sample_spec, std::string> spec_of(PcmFormat format) {
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, format.rate, static_cast<std::uint8_t>(format.channels)};
  if (format.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec))
    return std::unexpected(std::string(pa_strerror(PA_ERR_INVALID)));
  return spec;
}

// Opens `sink` on the connection: the stream connected and ready.
std::expected<std::unique_ptr<OutputStream>, std::string> open_sink(const Connection& connection, const std::string& sink,
                                                                   PcmFormat format) {
  auto spec = spec_of(format);
  if (!spec) return std::unexpected(std::move(spec.error()));
  auto stream = connect_playback(*connection, sink, *spec);
  if (!stream) return std::unexpected(std::move(stream.error()));
  return std::make_unique<PulseStream>(connection, sink, *spec, *stream);
}

}  // namespace

PulseOutput::PulseOutput() = default;
PulseOutput::~PulseOutput() = default;

std::expected<std::shared_ptr<PulseConnection>, std::string> PulseOutput::connection() {
  return shared_pulse_connection();
}

std::expected<std::vector<OutputDevice>, std::string> PulseOutput::output_devices() {
  auto connection = this->connection();
  if (!connection) return std::unexpected(std::move(connection.error()));
  return list_sinks(**connection);
}

std::expected<std::unique_ptr<OutputStream>, std::string> PulseOutput::open_device(const OutputDevice& device,
                                                                                  PcmFormat format) {
  auto connection = this->connection();
  if (!connection) return std::unexpected(std::move(connection.error()));
  return open_sink(*connection, device.id, format);
}

std::expected<std::unique_ptr<OutputStream>, OutputFailure> PulseOutput::open_default(PcmFormat format) {
  auto connection = this->connection();
  if (!connection) return std::unexpected(OutputFailure{false, std::move(connection.error())});
  std::optional<std::string> name;
  {
    PulseConnection::Lock lock(**connection);
    if (!(*connection)->wait_for(pa_context_get_server_info((*connection)->context(), on_server, &name)))
      return std::unexpected(OutputFailure{false, (*connection)->last_error()});
  }
  auto sinks = list_sinks(**connection);
  if (!sinks) return std::unexpected(OutputFailure{false, std::move(sinks.error())});
  for (const auto& sink : *sinks) {
    if (!name || sink.id != *name) continue;
    auto opened = open_sink(*connection, sink.id, format);
    if (!opened) return std::unexpected(OutputFailure{false, std::move(opened.error())});
    return std::move(*opened);
  }
  return std::unexpected(OutputFailure{true, {}});
}

}  // namespace kelvo::platform::linux_impl
