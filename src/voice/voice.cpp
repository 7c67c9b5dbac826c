#include "voice/voice.h"

#include <pthread.h>

#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "app/app.h"
#include "app/chat.h"
#include "app/power.h"
#include "base/catch_all.h"
#include "base/log.h"
#include "server/requests/ids.h"
#include "server/requests/registry.h"
#include "voice/audio_devices.h"
#include "voice/capture.h"
#include "voice/capture_host.h"
#include "voice/earcon.h"
#include "voice/listen_state.h"
#include "voice/playback.h"
#include "voice/voice_loop.h"
#include "voice/voice_turn.h"

namespace kelvo::voice {
namespace {

// The loop's effects on the running application, until the application releases it.
class AppLoopHost final : public LoopHost {
 public:
  explicit AppLoopHost(std::shared_ptr<app::AppLink> link) : link_(std::move(link)) {}

  Clock::time_point now() override { return Clock::now(); }
  void check_default_mic(const std::string& device_name,
                         std::function<void(std::optional<std::string>)> answer) override {
    // The question waits on the sound server, so it runs as a task and answers from there.
    link_->with([&](app::App& app) {
      app.runtime.spawn([audio = app.services.audio_host, device_name, answer] {
        answer(voice::default_mic_change_reason(default_input_name(*audio), device_name));
      });
    });
  }
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    link_->with([&](app::App& app) { app.services.host.emit(event, payload); });
  }
  void emit_listen_state(std::string_view state, std::uint64_t stretch) override {
    link_->with([&](app::App& app) { voice::emit_listen_state(app, state, stretch); });
  }
  void show_overlay() override {
    link_->with([](app::App& app) { voice::show_overlay(app); });
  }
  void hide_overlay() override {
    link_->with([](app::App& app) { voice::hide_overlay(app); });
  }
  void set_rest_state(RestState rest) override {
    link_->with([&](app::App& app) { app.sink.set_rest_state(app, rest); });
  }
  void set_mic_problem(std::optional<std::string> text) override {
    link_->with([&](app::App& app) { app.sink.set_mic_problem(app, std::move(text)); });
  }
  void cancel_active_request() override {
    link_->with([](app::App& app) { app::cancel_active_request(app); });
  }
  void cancel_request_in_background(std::string id) override {
    link_->with([&](app::App& app) { app::cancel_request_in_background(app, std::move(id)); });
  }
  std::string new_request_id() override { return server::new_request_id(); }
  std::optional<std::string> begin_request(const std::string& id) override {
    std::optional<std::string> replaced;
    link_->with(
        [&](app::App& app) { replaced = server::begin_request(app.state->active_request, id); });
    return replaced;
  }
  bool finish_request(const std::string& id) override {
    bool finished = false;
    link_->with(
        [&](app::App& app) { finished = server::finish_request(app.state->active_request, id); });
    return finished;
  }
  bool turn_replaced(const std::string& id, const CurrentTurn& turn) override {
    bool replaced = false;
    link_->with([&](app::App& app) {
      replaced = server::replaced_unpublished(app.state->active_request, id,
                                              [&turn] { return turn.speaking(); });
    });
    return replaced;
  }
  void start_turn(VoiceTurn turn) override {
    link_->with([&](app::App& app) {
      app.runtime.spawn(
          [&app, turn = std::move(turn)]() mutable { voice_turn_task(app, std::move(turn)); });
    });
  }
  std::expected<void, std::string> start_news(std::shared_ptr<CommandChannel> commands,
                                              std::vector<std::uint8_t> audio,
                                              std::shared_ptr<Player> player,
                                              std::uint64_t turn) override {
    std::expected<void, std::string> started;
    link_->with([&](app::App& app) {
      started = app.runtime.start_thread([commands = std::move(commands), audio = std::move(audio),
                                          player = std::move(player), turn]() mutable {
        base::catch_all("spoken news", [&] {
          playback_thread_main(std::move(commands), std::move(audio), std::move(player), turn);
        });
      });
    });
    return started;
  }
  void play_earcon(const std::shared_ptr<Player>& player) override {
    link_->with([&](app::App& app) { voice::play_earcon(*player, app.runtime); });
  }

 private:
  std::shared_ptr<app::AppLink> link_;
};

}  // namespace

std::expected<app::Voice, std::string> start_voice_thread(app::App& app, server::VoiceMode mode,
                                                          std::optional<std::string> input_device) {
  app::Voice voice{std::make_shared<CommandChannel>(), std::make_shared<Player>(),
                   std::make_shared<std::atomic<bool>>(true), std::make_shared<app::AppLink>(app)};
  try {
    // The thread's copy of the handle has no owner of the thread: it is made before one.
    std::thread thread([voice, mode, input_device = std::move(input_device),
                        broker = app.services.priority_broker,
                        audio = app.services.audio_host]() mutable {
      pthread_setname_np(pthread_self(), "kelvo-voice");
      // The microphone's threads; the loop's end stops each capture, and they are joined below.
      app::ThreadGroup captures(app::start_system_thread);
      base::catch_all("kelvo-voice", [&] {
        app::opt_out_thread_throttling(broker);
        const auto host = make_app_loop_host(voice.app_link);
        auto start_capture = [audio, &captures](CaptureKind kind,
                                                const std::optional<std::string>& device,
                                                std::shared_ptr<FrameChannel> frames,
                                                std::size_t frame_len, CaptureReport report) {
          start_capture_async_on(audio, captures, kind, device, std::move(frames), frame_len,
                                 std::move(report));
        };
        VoiceLoop loop(*host, start_capture, voice.commands, voice.player, voice.available,
                       LoopStart{mode, std::move(input_device)}, voice.stretch);
        loop.run();
      });
      // A loop that has returned (ended, or failed) serves no more. The report of an opening
      // still under way is dropped as it comes, which stops its capture; then every capture
      // thread has released its stream and ended before this thread ends.
      voice.available->store(false);
      voice.commands->close();
      captures.join_all();
    });
    voice.thread = std::make_shared<app::VoiceThread>(
        std::move(thread), [commands = voice.commands] { commands->send(command::EndLoop{}); });
  } catch (const std::system_error& e) {
    return std::unexpected(fmt::format("voice thread: {}", e.what()));
  }
  return voice;
}

std::unique_ptr<LoopHost> make_app_loop_host(std::shared_ptr<app::AppLink> link) {
  return std::make_unique<AppLoopHost>(std::move(link));
}

void send_voice_command(const app::Voice& voice, VoiceCommand command) {
  if (voice.commands) voice.commands->send(std::move(command));
}

}  // namespace kelvo::voice
