// Spoken playback and the earcon on the real PulseAudio output, for tests/real/player_pulse.sh.
//   play FILE.mp3 [DEVICE]      plays the file; prints "played" or "error: TEXT"
//   pause FILE.mp3 MS           pauses once the sound has started for MS, resumes; prints the
//                               pause results and the whole time taken
//   held FILE.mp3               once the sound has started, pauses, resumes and stops it on the
//                               probe's own thread (the main thread of the program) while
//                               another thread holds the sound server's loop; prints the
//                               results and whether the three returned before that let go
//   earcon [DEVICE]             plays the earcon; prints how long after the call its sound was
//                               handed to the server
//   turn SERVER DEVICE          one voice turn against the agent server at SERVER, its reply
//                               played on DEVICE; prints the voice thread's reports and events
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>

#include "platform/linux/pulse_connection.h"
#include "platform/linux/pulse_output.h"
#include "server/requests/registry.h"
#include "support/tray_fixture.h"
#include "voice/earcon.h"
#include "voice/playback.h"
#include "voice/player.h"
#include "voice/voice_turn.h"

namespace {

using namespace kelvo;
using Clock = std::chrono::steady_clock;

std::vector<std::uint8_t> read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

long ms_since(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Passes everything through to the real output and notes when the first samples were appended
// and when a sink had played what it was given.
struct TimedOutput final : platform::AudioOutput {
  struct Sink final : platform::AudioSink {
    Sink(std::shared_ptr<platform::AudioSink> inner, TimedOutput& owner)
        : inner(std::move(inner)), owner(owner) {}
    void append(std::vector<float> s) override { note(), inner->append(std::move(s)); }
    void wait_until_done() override {
      inner->wait_until_done();
      std::call_once(owner.done_once, [&] { owner.played.set_value(); });
    }
    void stop() override { inner->stop(); }
    void pause() override { inner->pause(); }
    void resume() override { inner->resume(); }
    bool paused() const override { return inner->paused(); }
    void note() {
      std::call_once(owner.once, [&] { owner.first_append.set_value(Clock::now()); });
    }
    std::shared_ptr<platform::AudioSink> inner;
    TimedOutput& owner;
  };
  struct Stream final : platform::OutputStream {
    Stream(std::unique_ptr<platform::OutputStream> inner, TimedOutput& owner)
        : inner(std::move(inner)), owner(owner) {}
    std::expected<std::shared_ptr<platform::AudioSink>, platform::AudioFailure> make_sink()
        override {
      auto sink = inner->make_sink();
      if (!sink) return sink;
      return std::make_shared<Sink>(std::move(*sink), owner);
    }
    std::unique_ptr<platform::OutputStream> inner;
    TimedOutput& owner;
  };

  // With KELVO_PROBE_AFTER_LIST set, that command runs once the list is read (a device that goes
  // away between the listing and its opening).
  std::expected<std::vector<platform::OutputDevice>, platform::AudioFailure> output_devices()
      override {
    auto listed = real.output_devices();
    if (const char* after = std::getenv("KELVO_PROBE_AFTER_LIST"))
      std::call_once(after_list, [&] { (void)std::system(after); });
    return listed;
  }
  std::expected<std::unique_ptr<platform::OutputStream>, platform::AudioFailure> open_device(
      const platform::OutputDevice& d, platform::PcmFormat f) override {
    auto s = real.open_device(d, f);
    if (!s) return std::unexpected(s.error());
    return std::make_unique<Stream>(std::move(*s), *this);
  }
  std::expected<std::unique_ptr<platform::OutputStream>, platform::AudioFailure> open_default(
      platform::PcmFormat f) override {
    auto s = real.open_default(f);
    if (!s) return std::unexpected(s.error());
    return std::make_unique<Stream>(std::move(*s), *this);
  }

  platform::linux_impl::PulseOutput real;
  std::once_flag once;
  std::once_flag after_list;
  std::promise<Clock::time_point> first_append;
  std::once_flag done_once;
  std::promise<void> played;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  auto output = std::make_shared<TimedOutput>();
  auto player = std::make_shared<voice::Player>();
  voice::set_audio_output(*player, output);

  if (mode == "play" && argc >= 3) {
    if (argc >= 4) voice::set_output_device(*player, std::string(argv[3]));
    const auto audio = read_all(argv[2]);
    auto played = voice::play_voice_reply(*player, audio, voice::claim_player(*player));
    if (played)
      std::printf("played\n");
    else
      std::printf("error: %s\n", played.error().c_str());
    return 0;
  }
  if (mode == "pause" && argc >= 4) {
    const auto audio = read_all(argv[2]);
    auto first = output->first_append.get_future();
    const auto start = Clock::now();
    auto job = std::async(std::launch::async, [&] {
      return voice::play_voice_reply(*player, audio, voice::claim_player(*player));
    });
    // Paused while it sounds: once its first samples have gone to the server, however long
    // decoding and connecting take.
    if (first.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      std::printf("pause: no sound\n");
      return 0;
    }
    const bool paused = voice::pause_playback(*player);
    const bool again = voice::pause_playback(*player);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(argv[3])));
    const bool waiting = job.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    const bool resumed = voice::resume_playback(*player);
    const bool played = job.get().has_value();
    std::printf("paused %d again %d waiting %d resumed %d played %d elapsed %ld\n", paused, again,
                waiting, resumed, played, ms_since(start));
    return 0;
  }
  if (mode == "held" && argc >= 3) {
    const auto audio = read_all(argv[2]);
    auto first = output->first_append.get_future();
    auto job = std::async(std::launch::async, [&] {
      return voice::play_voice_reply(*player, audio, voice::claim_player(*player));
    });
    if (first.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      std::printf("held: no sound\n");
      return 0;
    }
    // The loop is held as any thread holds it between its waits for the server's answers, and
    // the loop thread while it runs: here until the three calls have returned, 20 s at most.
    auto connection = platform::linux_impl::shared_pulse_connection();
    if (!connection) {
      std::printf("held: %s\n", connection.error().text.c_str());
      return 0;
    }
    std::promise<void> held;
    std::promise<void> returned;
    bool let_go_first = false;
    std::thread holder([&] {
      platform::linux_impl::PulseConnection::Lock lock(**connection);
      held.set_value();
      let_go_first =
          returned.get_future().wait_for(std::chrono::seconds(20)) != std::future_status::ready;
    });
    held.get_future().wait();
    const bool paused = voice::pause_playback(*player);
    const bool resumed = voice::resume_playback(*player);
    voice::stop_playback(*player);
    returned.set_value();
    holder.join();
    const bool played = job.get().has_value();
    std::printf("held paused %d resumed %d returned-first %d played %d\n", paused, resumed,
                !let_go_first, played);
    return 0;
  }
  if (mode == "turn" && argc >= 4) {
    testing::TrayFixture fixture;
    fixture.app.state->current_session.set(server::Session{argv[2], "token"});
    auto& turn_player = fixture.app.voice->player;
    voice::set_audio_output(*turn_player, output);
    voice::set_output_device(*turn_player, std::string(argv[3]));
    (void)server::begin_request(fixture.app.state->active_request, "turn-1");
    auto current = std::make_shared<voice::CurrentTurn>();
    auto commands = std::make_shared<voice::CommandChannel>();
    voice::VoiceTurn turn{commands,
                          std::vector<std::int16_t>(16000, 0),
                          "turn-1",
                          current,
                          current->begin_thinking(),
                          turn_player,
                          voice::claim_player(*turn_player)};
    voice::voice_turn_task(fixture.app, turn);
    while (auto c = commands->try_receive())
      if (auto* done = std::get_if<voice::command::PlaybackDone>(&*c))
        std::printf("done %u\n", static_cast<unsigned>(done->outcome));
    fixture.host.drain();
    for (const auto& e : fixture.host.events_named("voice-result"))
      std::printf("result %s\n", e.payload.dump().c_str());
    for (const auto& e : fixture.host.events_named("voice-error"))
      std::printf("error %s\n", e.payload.dump().c_str());
    return 0;
  }
  if (mode == "earcon") {
    if (argc >= 3) voice::set_output_device(*player, std::string(argv[2]));
    auto first = output->first_append.get_future();
    app::Runtime runtime;
    const auto start = Clock::now();
    voice::play_earcon(*player, runtime);
    if (first.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      std::printf("earcon: no sound\n");
      return 0;
    }
    const auto delay =
        std::chrono::duration_cast<std::chrono::microseconds>(first.get() - start).count();
    // It plays to its end before the program ends, however long the server takes.
    if (output->played.get_future().wait_for(std::chrono::seconds(30)) !=
        std::future_status::ready) {
      std::printf("earcon: did not end\n");
      return 0;
    }
    std::printf("earcon after %ld us\n", static_cast<long>(delay));
    return 0;
  }
  return 2;
}
