#pragma once
// An unbounded channel of voice commands: sending never blocks; the receiver waits for the next
// command, with or without a bound.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "voice/voice_command.h"

namespace kelvo::voice {

class CommandChannel {
 public:
  // Dropped without notice once the receiver has closed the channel.
  void send(VoiceCommand command);
  // The next command, waiting as long as it takes.
  VoiceCommand receive();
  // The next command, waiting at most `timeout`; none when nothing came in time.
  std::optional<VoiceCommand> receive(std::chrono::milliseconds timeout);
  std::optional<VoiceCommand> try_receive();
  void close();

 private:
  VoiceCommand pop_front();  // with `mu_` held and a command waiting

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<VoiceCommand> queue_;
  bool closed_ = false;
};

}  // namespace kelvo::voice
