#include "voice/player.h"

#include <fmt/format.h>

#include <vector>

#include "base/utf8.h"
#include "voice/audio_devices.h"

namespace kelvo::voice {
namespace {

constexpr std::string_view kNoDevice = "No audio output: NoDevice";
// What an output is opened for when it is only tried: a mono stream at the rate of speech.
constexpr platform::PcmFormat kTrialFormat{24000, 1};

}  // namespace

void set_output_device(Player& player, std::optional<std::string> name) {
  if (name && base::trim_space(*name).empty()) name.reset();
  std::lock_guard lock(player.device_mu);
  player.output_device = std::move(name);
}

std::optional<std::string> output_device(Player& player) {
  std::lock_guard lock(player.device_mu);
  return player.output_device;
}

void set_audio_output(Player& player, std::shared_ptr<platform::AudioOutput> output) {
  std::lock_guard lock(player.device_mu);
  player.output = std::move(output);
}

std::shared_ptr<platform::AudioOutput> audio_output(Player& player) {
  std::lock_guard lock(player.device_mu);
  return player.output;
}

std::expected<std::unique_ptr<platform::OutputStream>, std::string> open_output_sink(
    platform::AudioOutput* output, const std::optional<std::string>& name,
    platform::PcmFormat format) {
  if (!output) return std::unexpected(std::string(kNoDevice));
  auto listed = output->output_devices();
  if (name) {
    const std::vector<platform::OutputDevice> none;
    const auto& devices = listed ? *listed : none;
    std::vector<std::string> names;
    for (const auto& device : devices) names.push_back(device.name);
    if (auto index = find_device_index(names, name))
      if (auto stream = output->open_device(devices[*index], format)) return std::move(*stream);
  }
  auto fallback = output->open_default(format);
  if (fallback) return std::move(*fallback);
  if (fallback.error().kind == platform::AudioFailure::NoDevice)
    return std::unexpected(std::string(kNoDevice));
  if (listed)
    for (const auto& device : *listed)
      if (auto stream = output->open_device(device, format)) return std::move(*stream);
  return std::unexpected(fmt::format("No audio output: {}", fallback.error().text));
}

std::expected<void, std::string> check_output(Player& player) {
  const std::shared_ptr<platform::AudioOutput> output = audio_output(player);
  auto stream = open_output_sink(output.get(), output_device(player), kTrialFormat);
  if (!stream) return std::unexpected(std::move(stream.error()));
  return {};
}

std::uint64_t claim_player(Player& player) {
  const std::uint64_t generation = player.generation.fetch_add(1) + 1;
  stop_current_sink(player);
  return generation;
}

void stop_current_sink(Player& player) {
  std::lock_guard lock(player.sink_mu);
  std::shared_ptr<AudioSink> sink = std::move(player.sink);
  player.sink.reset();
  if (sink) sink->stop();
}

void stop_playback(Player& player) {
  {
    std::lock_guard lock(player.sink_mu);
    player.generation.fetch_add(1);
  }
  stop_current_sink(player);
}

bool pause_playback(Player& player) {
  std::lock_guard lock(player.sink_mu);
  if (!player.sink || player.sink->paused()) return false;
  player.sink->pause();
  return true;
}

bool resume_playback(Player& player) {
  std::lock_guard lock(player.sink_mu);
  if (!player.sink || !player.sink->paused()) return false;
  player.sink->resume();
  return true;
}

}  // namespace kelvo::voice
