#include "voice/playback.h"

#include <fmt/format.h>

#include <functional>

#include "shell/app.h"
#include "shell/read_aloud.h"
#include "voice/mp3.h"

namespace kelvo::voice {
namespace {

std::expected<void, std::string> play_job(Player& player, std::span<const std::uint8_t> audio,
                                          std::uint64_t generation,
                                          const std::function<void()>& on_start) {
  if (player.generation.load() != generation) return {};
  auto pcm = decode_mp3(audio);
  if (!pcm) return std::unexpected(fmt::format("Couldn't decode audio: {}", pcm.error()));
  const std::shared_ptr<platform::AudioOutput> output = audio_output(player);
  if (!output) return std::unexpected(std::string("No audio output is available."));
  auto opened = output->open(output_device(player), pcm->format);
  if (!opened) return std::unexpected(std::move(opened.error()));
  const std::shared_ptr<AudioSink> sink = std::move(*opened);
  {
    // Checked under the sink lock, so that a stop or a newer job since the fetch wins; the
    // start is told before the lock goes, so that it comes before any "stopped".
    std::lock_guard lock(player.sink_mu);
    if (player.generation.load() != generation) return {};
    sink->append(pcm->samples);
    player.sink = sink;
    on_start();
  }
  sink->wait_until_done();
  std::lock_guard lock(player.sink_mu);
  if (player.sink == sink) player.sink.reset();
  return {};
}

}  // namespace

std::expected<void, std::string> play_read_aloud(Player& player, std::span<const std::uint8_t> audio,
                                                 std::uint64_t generation, shell::App& app) {
  return play_job(player, audio, generation, [&app] { shell::emit_read_aloud(app, "playing"); });
}

std::expected<void, std::string> play_voice_preview(Player& player, std::span<const std::uint8_t> audio,
                                                    std::uint64_t generation, shell::App& app) {
  return play_job(player, audio, generation, [&app] { app.host.emit("voice-preview", "playing"); });
}

}  // namespace kelvo::voice
