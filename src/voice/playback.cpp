#include "voice/playback.h"

#include <fmt/format.h>

#include <functional>

#include "app/app.h"
#include "voice/mp3.h"

namespace kelvo::voice {
namespace {

using Announce = std::function<void()>;

std::vector<float> to_float(const std::vector<std::int16_t>& samples) {
  std::vector<float> out(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i)
    out[i] = static_cast<float>(samples[i]) / 32768.0f;
  return out;
}

std::expected<void, std::string> play_audio(Player& player, std::span<const std::uint8_t> audio,
                                            std::uint64_t generation, const Announce& announce) {
  if (player.generation.load() != generation) return {};
  auto pcm = decode_mp3(audio);
  if (!pcm) return std::unexpected(fmt::format("Couldn't decode audio: {}", pcm.error()));
  // Converted here, before any lock: the sink only takes the samples over.
  std::vector<float> samples = to_float(pcm->samples);
  const std::optional<std::string> device = output_device(player);
  const std::shared_ptr<platform::AudioOutput> output = audio_output(player);
  // The stream is declared first so that it closes after the sink is released.
  auto stream = open_output_sink(output.get(), device, pcm->format);
  if (!stream) return std::unexpected(std::move(stream.error()));
  auto made = (*stream)->make_sink();
  if (!made) return std::unexpected(std::move(made.error().text));
  const std::shared_ptr<AudioSink> sink = std::move(*made);
  {
    // Compared again under the sink lock: a claim since the first comparison wins, and a stop
    // or pause after the start (which take the same lock) is told after the announcement.
    std::lock_guard lock(player.sink_mu);
    if (player.generation.load() != generation) return {};
    sink->append(std::move(samples));
    player.sink = sink;
    if (announce) announce();
  }
  sink->wait_until_done();
  std::lock_guard lock(player.sink_mu);
  if (player.sink == sink) player.sink.reset();
  return {};
}

}  // namespace

std::expected<void, std::string> play_read_aloud(Player& player,
                                                 std::span<const std::uint8_t> audio,
                                                 std::uint64_t generation, app::App& app) {
  return play_audio(player, audio, generation,
                    [&app] { app.sink.emit_read_aloud(app, "playing"); });
}

std::expected<void, std::string> play_voice_preview(Player& player,
                                                    std::span<const std::uint8_t> audio,
                                                    std::uint64_t generation, app::App& app) {
  return play_audio(player, audio, generation,
                    [&app] { app.services.host.emit("voice-preview", "playing"); });
}

std::expected<void, std::string> play_voice_reply(Player& player,
                                                  std::span<const std::uint8_t> audio,
                                                  std::uint64_t generation) {
  return play_audio(player, audio, generation, nullptr);
}

TurnEnding::~TurnEnding() {
  if (commands_) commands_->send(command::PlaybackDone{turn_, outcome_});
}

void playback_thread_main(std::shared_ptr<CommandChannel> commands, std::vector<std::uint8_t> audio,
                          std::shared_ptr<Player> player, std::uint64_t turn) {
  // Spoken news ends the same whatever became of its playback.
  const TurnEnding ending(std::move(commands), turn, TurnEnd::GoOn);
  const std::uint64_t generation = claim_player(*player);
  (void)play_voice_reply(*player, audio, generation);
}

}  // namespace kelvo::voice
