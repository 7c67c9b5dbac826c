#include "voice/command_channel.h"

namespace kelvo::voice {

void CommandChannel::send(VoiceCommand command) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    queue_.push_back(std::move(command));
  }
  cv_.notify_one();
}

VoiceCommand CommandChannel::receive() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return !queue_.empty(); });
  return pop_front();
}

std::optional<VoiceCommand> CommandChannel::receive(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  if (!cv_.wait_for(lock, timeout, [&] { return !queue_.empty(); })) return std::nullopt;
  return pop_front();
}

VoiceCommand CommandChannel::pop_front() {
  VoiceCommand command = std::move(queue_.front());
  queue_.pop_front();
  return command;
}

std::optional<VoiceCommand> CommandChannel::try_receive() {
  return receive(std::chrono::milliseconds(0));
}

void CommandChannel::close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  queue_.clear();
}

}  // namespace kelvo::voice
