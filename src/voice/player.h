#pragma once
// The player: the current output sink, the playback generation and the chosen output device.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/audio_output.h"

namespace kelvo::voice {

using AudioSink = platform::AudioSink;

struct Player {
  std::mutex sink_mu;
  std::shared_ptr<AudioSink> sink;  // the current sink, or none
  // A playback started for generation g plays only while this still equals g.
  std::atomic<std::uint64_t> generation{0};
  std::mutex device_mu;
  std::optional<std::string> output_device;  // none: the system default output
  std::shared_ptr<platform::AudioOutput> output;  // where sinks are opened; none: no output
};

// Stores the output device for later playback; blank after trimming means the default.
void set_output_device(Player& player, std::optional<std::string> name);
std::optional<std::string> output_device(Player& player);
// The audio output that playback opens its sinks on.
void set_audio_output(Player& player, std::shared_ptr<platform::AudioOutput> output);
std::shared_ptr<platform::AudioOutput> audio_output(Player& player);
// Takes the current sink out and stops it.
void stop_current_sink(Player& player);
// Moves the generation on, then stops the current sink.
void stop_playback(Player& player);
// True when a current sink was playing and is now paused.
bool pause_playback(Player& player);
// True when a current sink was paused and now plays on.
bool resume_playback(Player& player);

}  // namespace kelvo::voice
