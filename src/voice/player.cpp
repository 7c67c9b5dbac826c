#include "voice/player.h"

#include "base/utf8.h"

namespace kelvo::voice {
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

void stop_current_sink(Player& player) {
  std::shared_ptr<AudioSink> sink;
  {
    std::lock_guard lock(player.sink_mu);
    sink = std::move(player.sink);
    player.sink.reset();
  }
  if (sink) sink->stop();
}

void stop_playback(Player& player) {
  player.generation.fetch_add(1);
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
