#include "platform/linux/pulse_output.h"

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <mutex>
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

std::expected<std::vector<OutputDevice>, AudioFailure> list_sinks(PulseConnection& connection) {
  PulseConnection::Lock lock(connection);
  Sinks sinks;
  if (!connection.wait_for(pa_context_get_sink_info_list(connection.context(), on_sink, &sinks)))
    return std::unexpected(connection.unanswered());
  return sinks.devices;
}

// A playback stream on one sink. The stream and what the loop's callbacks touch are used only
// with the loop locked, and its controls never take that lock: what callers ask for (samples,
// stop, pause, the wait for the end) is handed over under the sink's own short lock and the
// loop thread is woken through an event file to carry it out. So a caller on the main thread
// never waits for the loop, which a thread waiting on a slow sound server can hold between its
// waits. The loop's callbacks reach the sink through the raw pointer, cleared before it goes.
class PulseSink final : public AudioSink {
 public:
  // With the loop locked.
  PulseSink(Connection connection, pa_stream* stream)
      : connection_(std::move(connection)),
        stream_(stream),
        wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    pa_stream_set_write_callback(stream_, on_writable, this);
    pa_stream_set_state_callback(stream_, on_state, this);
    if (wake_fd_ >= 0) {
      pa_mainloop_api* api = pa_threaded_mainloop_get_api(connection_->loop());
      wake_event_ = api->io_new(api, wake_fd_, PA_IO_EVENT_INPUT, on_wake, this);
    }
  }
  ~PulseSink() override {
    PulseConnection::Lock lock(*connection_);
    if (wake_event_) pa_threaded_mainloop_get_api(connection_->loop())->io_free(wake_event_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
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
    {
      std::lock_guard lock(mu_);
      if (asked_.samples.empty())
        asked_.samples = std::move(samples);  // taken as they are, without a copy
      else
        asked_.samples.insert(asked_.samples.end(), samples.begin(), samples.end());
    }
    wake();
  }

  void wait_until_done() override {
    {
      std::lock_guard lock(mu_);
      asked_.drain = true;
    }
    wake();
    PulseConnection::Lock lock(*connection_);
    // Unbounded while paused: each slice only checks that the server is still there.
    while (!(drained_ || stopped_ || ended_)) {
      if (!connection_->wait_until([&] { return drained_ || stopped_ || ended_; }, kWaitSlice) &&
          !connection_->ready())
        return;
    }
  }

  void stop() override {
    {
      std::lock_guard lock(mu_);
      asked_.stop = true;
      asked_.samples.clear();
    }
    wake();
  }
  void pause() override { cork(true); }
  void resume() override { cork(false); }
  bool paused() const override {
    std::lock_guard lock(mu_);
    return asked_.paused;
  }

 private:
  // What callers asked for and the loop thread has yet to carry out (the pause: the state asked
  // for last).
  struct Asked {
    std::vector<float> samples;
    bool stop = false;
    bool paused = false;
    bool drain = false;
  };

  static void unref(pa_operation* op) {
    if (op) pa_operation_unref(op);
  }

  void cork(bool on) {
    {
      std::lock_guard lock(mu_);
      asked_.paused = on;
    }
    wake();
  }

  // Has the loop thread carry out what was asked. Without an event file (none could be made),
  // it is carried out here.
  void wake() {
    if (wake_fd_ < 0) {
      PulseConnection::Lock lock(*connection_);
      carry_out();
      return;
    }
    const std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
  }

  static void on_wake(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* userdata) {
    std::uint64_t count = 0;
    (void)!::read(fd, &count, sizeof count);
    static_cast<PulseSink*>(userdata)->carry_out();
  }

  // With the loop locked.
  void carry_out() {
    Asked asked;
    {
      std::lock_guard lock(mu_);
      asked.samples = std::move(asked_.samples);
      asked_.samples.clear();
      asked.stop = asked_.stop;
      asked.paused = asked_.paused;
      asked.drain = asked_.drain;
    }
    if (asked.stop && !stopped_) {
      stopped_ = true;
      pending_.clear();
      written_ = 0;
      if (!ended_) unref(pa_stream_flush(stream_, nullptr, nullptr));
    }
    if (!stopped_) {
      if (!asked.samples.empty()) {
        if (written_ == pending_.size()) {
          pending_ = std::move(asked.samples);
          written_ = 0;
        } else {
          pending_.insert(pending_.end(), asked.samples.begin(), asked.samples.end());
        }
      }
      if (asked.paused != corked_ && !ended_) {
        corked_ = asked.paused;
        unref(pa_stream_cork(stream_, corked_ ? 1 : 0, nullptr, nullptr));
      }
      drain_wanted_ = drain_wanted_ || asked.drain;
    }
    write_some();
    connection_->signal();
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
    if (drain_wanted_ && !drain_ && written_ == pending_.size())
      ended_ = true;  // nothing to wait on
    connection_->signal();
  }

  static void on_writable(pa_stream*, size_t, void* userdata) {
    static_cast<PulseSink*>(userdata)->write_some();
  }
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
  const int wake_fd_;
  pa_io_event* wake_event_ = nullptr;
  mutable std::mutex mu_;
  Asked asked_;  // under mu_
  // The rest with the loop locked.
  pa_operation* drain_ = nullptr;
  std::vector<float> pending_;
  std::size_t written_ = 0;
  bool drain_wanted_ = false;
  bool drained_ = false;
  bool stopped_ = false;
  bool ended_ = false;
  bool corked_ = false;
};

void on_stream_state(pa_stream*, void* userdata) {
  static_cast<PulseConnection*>(userdata)->signal();
}

// A playback stream on `sink` for samples of `spec`, connected and ready; the server's text
// when the sink is gone or refuses it (or the server does not answer in time).
std::expected<pa_stream*, AudioFailure> connect_playback(PulseConnection& connection,
                                                         const std::string& sink,
                                                         const pa_sample_spec& spec) {
  PulseConnection::Lock lock(connection);
  pa_stream* stream = pa_stream_new(connection.context(), "Kelvo", &spec, nullptr);
  if (!stream) return std::unexpected(AudioFailure{AudioFailure::Failed, connection.last_error()});
  pa_stream_set_state_callback(stream, on_stream_state, &connection);
  pa_buffer_attr attr;
  std::memset(&attr, 0xFF, sizeof attr);  // the server's choice for all but the target length
  attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetLatencyMs * 1000, &spec));
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY |
                                                    PA_STREAM_AUTO_TIMING_UPDATE);
  bool ready = false;
  bool answered = true;
  if (pa_stream_connect_playback(stream, sink.c_str(), &attr, flags, nullptr, nullptr) == 0) {
    answered = connection.wait_until([&] {
      return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) ||
             pa_stream_get_state(stream) == PA_STREAM_READY;
    });
    ready = answered && pa_stream_get_state(stream) == PA_STREAM_READY;
  }
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  if (!ready) {
    AudioFailure error = answered ? AudioFailure{AudioFailure::Failed, connection.last_error()}
                                  : connection.unanswered();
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

  std::expected<std::shared_ptr<AudioSink>, AudioFailure> make_sink() override {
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

std::expected<pa_sample_spec, AudioFailure> spec_of(PcmFormat format) {
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, format.rate,
                            static_cast<std::uint8_t>(format.channels)};
  if (format.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec))
    return std::unexpected(AudioFailure{AudioFailure::Unsupported, pa_strerror(PA_ERR_INVALID)});
  return spec;
}

// Opens `sink` on the connection: the stream connected and ready.
std::expected<std::unique_ptr<OutputStream>, AudioFailure> open_sink(const Connection& connection,
                                                                     const std::string& sink,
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

std::expected<std::shared_ptr<PulseConnection>, AudioFailure> PulseOutput::connection() {
  return shared_pulse_connection();
}

std::expected<std::vector<OutputDevice>, AudioFailure> PulseOutput::output_devices() {
  auto connection = this->connection();
  if (!connection) return std::unexpected(std::move(connection.error()));
  return list_sinks(**connection);
}

std::expected<std::unique_ptr<OutputStream>, AudioFailure> PulseOutput::open_device(
    const OutputDevice& device, PcmFormat format) {
  auto connection = this->connection();
  if (!connection) return std::unexpected(std::move(connection.error()));
  return open_sink(*connection, device.id, format);
}

std::expected<std::unique_ptr<OutputStream>, AudioFailure> PulseOutput::open_default(
    PcmFormat format) {
  auto connection = this->connection();
  if (!connection) return std::unexpected(std::move(connection.error()));
  std::optional<std::string> name;
  {
    PulseConnection::Lock lock(**connection);
    if (!(*connection)
             ->wait_for(pa_context_get_server_info((*connection)->context(), on_server, &name)))
      return std::unexpected((*connection)->unanswered());
  }
  auto sinks = list_sinks(**connection);
  if (!sinks) return std::unexpected(std::move(sinks.error()));
  for (const auto& sink : *sinks) {
    if (!name || sink.id != *name) continue;
    return open_sink(*connection, sink.id, format);
  }
  return std::unexpected(AudioFailure{AudioFailure::NoDevice, {}});
}

}  // namespace kelvo::platform::linux_impl
