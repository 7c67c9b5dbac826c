#pragma once
// The application's handle of the voice side: the voice thread's command channel, the player,
// the `available` flag and the voice thread's way back to the application. The voice layer
// fills it in when it starts its thread; the types behind the pointers are the voice layer's.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kelvo::voice {
class CommandChannel;
struct Player;
}  // namespace kelvo::voice

namespace kelvo::app {

struct App;

// The voice thread's way to the application. The application releases it when it ends (tests
// make and end many); from then on the loop's effects on the application are dropped.
class AppLink {
 public:
  explicit AppLink(App& app) : app_(&app) {}
  // Runs `fn` with the application while it is there; the release waits for a running `fn`.
  template <typename F>
  void with(F&& fn) {
    std::lock_guard lock(mu_);
    if (app_) fn(*app_);
  }
  void release() {
    std::lock_guard lock(mu_);
    app_ = nullptr;
  }

 private:
  std::mutex mu_;
  App* app_;
};

// The voice thread's owner: `end` asks its loop to end and waits until the thread has ended.
class VoiceThread {
 public:
  VoiceThread(std::thread thread, std::function<void()> ask_to_end)
      : thread_(std::move(thread)), ask_to_end_(std::move(ask_to_end)) {}
  ~VoiceThread() { end(); }
  VoiceThread(const VoiceThread&) = delete;
  VoiceThread& operator=(const VoiceThread&) = delete;

  void end() {
    std::lock_guard lock(mu_);
    if (!thread_.joinable()) return;
    ask_to_end_();
    thread_.join();
  }

 private:
  std::mutex mu_;
  std::thread thread_;
  std::function<void()> ask_to_end_;
};

struct Voice {
  std::shared_ptr<voice::CommandChannel> commands;
  std::shared_ptr<voice::Player> player;
  // True only while the voice loop runs and is idle, no meeting records, nothing is read aloud
  // and the rest state is not asleep; true when the thread starts.
  std::shared_ptr<std::atomic<bool>> available;
  std::shared_ptr<AppLink> app_link = nullptr;  // none for a handle without a thread
  // The voice loop's stretch that goes on, kNoStretch while it is idle (VoiceLoop::stretch).
  std::shared_ptr<std::atomic<std::uint64_t>> stretch =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<VoiceThread> thread = nullptr;  // none for a handle without a thread
};

// Ends the voice thread and cuts it off from the application, which is about to end; the
// thread has ended when this returns.
inline void end_voice(const Voice& voice) {
  if (voice.thread) voice.thread->end();
  if (voice.app_link) voice.app_link->release();
}

}  // namespace kelvo::app
