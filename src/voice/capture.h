#pragma once
// Capturing one audio device on a thread of its own: a microphone, or what the computer plays
// through an output device (its monitor). Frames of 16 kHz mono 16-bit samples go to a channel
// that the caller owns until the caller drops the handle.
#include <atomic>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/channel.h"
#include "voice/frame.h"

namespace kelvo::voice {

enum class CaptureKind { Microphone, SystemAudio };

// The word that stands for the kind in every capture text.
constexpr std::string_view kind_word(CaptureKind kind) {
  return kind == CaptureKind::Microphone ? "microphone" : "speaker";
}

using StopChannel = base::Channel<std::monostate>;

// A running capture. Dropping it sends one stop message and never waits for the capture thread;
// frames can still arrive for a short while after.
class CaptureHandle {
 public:
  CaptureHandle(std::shared_ptr<StopChannel> stop, std::string device_name,
                std::shared_ptr<std::atomic<bool>> failed)
      : stop_(std::move(stop)), device_name_(std::move(device_name)), failed_(std::move(failed)) {}
  CaptureHandle(CaptureHandle&&) noexcept = default;
  CaptureHandle& operator=(CaptureHandle&& other) noexcept {
    if (this != &other) {
      send_stop();
      stop_ = std::move(other.stop_);
      device_name_ = std::move(other.device_name_);
      failed_ = std::move(other.failed_);
    }
    return *this;
  }
  ~CaptureHandle() { send_stop(); }

  // The display name of the opened device, or the kind word when it could not be read.
  const std::string& device_name() const { return device_name_; }
  // Set by the stream when the device reported an error (unplugged, gone); never cleared.
  bool failed() const { return failed_ && failed_->load(); }

 private:
  void send_stop() {
    if (stop_) stop_->send(std::monostate{});
    stop_.reset();
  }

  std::shared_ptr<StopChannel> stop_;
  std::string device_name_;
  std::shared_ptr<std::atomic<bool>> failed_;
};

// What a capture thread reports once: the running capture, or why it could not open.
using CaptureResult = std::expected<CaptureHandle, std::string>;
using CaptureReport = std::function<void(CaptureResult)>;

// The two ways to open a capture are in capture_host.h, on the audio host the application
// was given (app::Services::audio_host).

// How owners of captures open them, so that tests can put a scripted capture in its place.
using CaptureStarter = std::function<std::expected<CaptureHandle, std::string>(
    CaptureKind, const std::optional<std::string>&, std::shared_ptr<FrameChannel>, std::size_t)>;
// The same for owners that must not wait for the device (the voice thread).
using AsyncCaptureStarter =
    std::function<void(CaptureKind, const std::optional<std::string>&,
                       std::shared_ptr<FrameChannel>, std::size_t, CaptureReport)>;

}  // namespace kelvo::voice
