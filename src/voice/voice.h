#pragma once
// The handle of the voice side: its command channel, the player and the `available` flag.
#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "voice/command_channel.h"
#include "voice/player.h"
#include "voice/voice_mode.h"

namespace kelvo::shell {
struct App;
}

namespace kelvo::voice {

class LoopHost;

// The voice thread's way to the application. The application releases it when it ends (tests
// make and end many); from then on the loop's effects on the application are dropped.
class AppLink {
 public:
  explicit AppLink(shell::App& app) : app_(&app) {}
  // Runs `fn` with the application while it is there; the release waits for a running `fn`.
  template <typename F>
  void with(F&& fn) {
    std::lock_guard lock(mu_);
    if (app_) fn(*app_);
  }
  void release();

 private:
  std::mutex mu_;
  shell::App* app_;
};

struct Voice {
  std::shared_ptr<CommandChannel> commands;
  std::shared_ptr<Player> player;
  // True only while the voice loop runs and is idle, no meeting records, nothing is read aloud
  // and the rest state is not asleep; true when the thread starts.
  std::shared_ptr<std::atomic<bool>> available;
  std::shared_ptr<AppLink> app_link = nullptr;  // none for a handle without a thread
  // The voice loop's current stretch (VoiceLoop::stretch).
  std::shared_ptr<std::atomic<std::uint64_t>> stretch =
      std::make_shared<std::atomic<std::uint64_t>>(0);
};

// Starts the thread `kelvo-voice` running the voice loop on the real microphone, voice turns,
// spoken news and the earcon; the error "voice thread: {}" when it cannot be started.
std::expected<Voice, std::string> start_voice_thread(shell::App& app, VoiceMode mode,
                                                     std::optional<std::string> input_device);

// What the voice loop does to the application through `link` (the voice thread's own; tests
// drive a loop with it).
std::unique_ptr<LoopHost> make_app_loop_host(std::shared_ptr<AppLink> link);

// Cuts the voice thread off from the application, which is about to end.
void release_app(const Voice& voice);

// Queues a command for the voice thread and returns at once.
void send_voice_command(const Voice& voice, VoiceCommand command);

}  // namespace kelvo::voice
