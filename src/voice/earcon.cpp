#include "voice/earcon.h"

#include <cmath>
#include <numbers>

#include "base/log.h"

namespace kelvo::voice {
namespace {

constexpr float kAmplitude = 0.15f;
// The lengths in samples at 48 kHz: the samples that end before 90 ms and 120 ms.
constexpr std::size_t kFirstTone = 4320;
constexpr std::size_t kSecondTone = 5760;

}  // namespace

std::vector<float> earcon_tone(float frequency, std::size_t count) {
  const float period = static_cast<float>(kEarconRate) / frequency;
  std::vector<float> samples(count);
  for (std::size_t n = 0; n < count; ++n)
    samples[n] =
        kAmplitude * std::sin(2.0f * std::numbers::pi_v<float> * static_cast<float>(n) / period);
  return samples;
}

void earcon_thread_main(std::shared_ptr<platform::AudioOutput> output,
                        std::optional<std::string> device) {
  std::vector<float> first = earcon_tone(660.0f, kFirstTone);
  std::vector<float> second = earcon_tone(990.0f, kSecondTone);
  auto stream = open_output_sink(output.get(), device, {kEarconRate, 1});
  if (!stream) return;
  auto sink = (*stream)->make_sink();
  if (!sink) return;
  (*sink)->append(std::move(first));
  (*sink)->append(std::move(second));
  (*sink)->wait_until_done();
}

void play_earcon(Player& player, app::Runtime& runtime) {
  std::optional<std::string> device;
  std::shared_ptr<platform::AudioOutput> output;
  {
    std::lock_guard lock(player.device_mu);
    device = player.output_device;
    output = player.output;
  }
  if (auto started =
          runtime.start_thread([output = std::move(output), device = std::move(device)]() mutable {
            earcon_thread_main(std::move(output), std::move(device));
          });
      !started)
    log::warn(log::kVoice, "voice: the earcon could not be played: {}", started.error());
}

}  // namespace kelvo::voice
