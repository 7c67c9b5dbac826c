#pragma once
// The player: the current sink (the spoken playback that stop, pause and resume act on), the
// playback generation (a newer claim makes every older playback give up) and the chosen output
// device; and the opening of an output stream with its fall-backs.
#include <atomic>
#include <cstdint>
#include <expected>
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
  // A playback claimed for generation g sounds only while this still equals g.
  std::atomic<std::uint64_t> generation{0};
  std::mutex device_mu;
  std::optional<std::string> output_device;       // none: the system default output
  std::shared_ptr<platform::AudioOutput> output;  // where streams are opened; none: no output
};

// Stores the output device for later playback; none, empty or only white space: the default.
void set_output_device(Player& player, std::optional<std::string> name);
std::optional<std::string> output_device(Player& player);
// The audio output that playback and the earcon open their streams on.
void set_audio_output(Player& player, std::shared_ptr<platform::AudioOutput> output);
std::shared_ptr<platform::AudioOutput> audio_output(Player& player);

// Opens the named output device for samples of `format`, else the default output, else the
// first device that opens. Errors: "No audio output: NoDevice" without any default output
// device (or without any output at all), else "No audio output: {}" with the default device's
// failure.
std::expected<std::unique_ptr<platform::OutputStream>, std::string> open_output_sink(
    platform::AudioOutput* output, const std::optional<std::string>& name,
    platform::PcmFormat format);

// Whether an output opens now (by open_output_sink on the chosen device); the error text if not.
// Lets a job answer before it fetches audio that could not be played.
std::expected<void, std::string> check_output(Player& player);

// A claim: moves the generation on, stops the current sink, gives the new generation.
std::uint64_t claim_player(Player& player);
// Takes the current sink out and stops it; the generation stays.
void stop_current_sink(Player& player);
// Moves the generation on (under the sink lock), then stops the current sink.
void stop_playback(Player& player);
// True when a current sink was playing and is now paused.
bool pause_playback(Player& player);
// True when a current sink was paused and now plays on.
bool resume_playback(Player& player);

}  // namespace kelvo::voice
