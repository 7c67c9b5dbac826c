#include "voice/resample.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kelvo::voice {
namespace {

constexpr float kTwoToMinus31 = 4.656612873077393e-10f;
constexpr float kTwoToMinus15 = 3.0517578125e-05f;

// A key whose signed order is the IEEE 754 total order of the floats.
std::int32_t total_order_key(float value) {
  auto bits = std::bit_cast<std::int32_t>(value);
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

std::int16_t to_i16(float mean) {
  if (std::isnan(mean)) return 0;
  float scaled = std::round(std::clamp(mean, -1.0f, 1.0f) * 32767.0f);
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

// Appends the chosen channel of `samples` to `pending`: the one with the most energy, the later
// one on a tie.
void append_loudest_channel(Resampler& r, std::span<const float> samples) {
  if (r.channels == 1) {
    r.pending.insert(r.pending.end(), samples.begin(), samples.end());
    return;
  }
  std::fill(r.energies.begin(), r.energies.end(), 0.0f);
  for (std::size_t i = 0; i < samples.size(); ++i)
    r.energies[i % r.channels] += samples[i] * samples[i];
  unsigned best = 0;
  for (unsigned c = 1; c < r.channels; ++c)
    if (total_order_key(r.energies[best]) <= total_order_key(r.energies[c])) best = c;
  for (std::size_t i = best; i < samples.size(); i += r.channels) r.pending.push_back(samples[i]);
}

}  // namespace

void samples_to_f32(std::vector<float>& out, std::span<const float> samples) {
  out.insert(out.end(), samples.begin(), samples.end());
}

void samples_to_f32(std::vector<float>& out, std::span<const std::int32_t> samples) {
  for (std::int32_t s : samples) out.push_back(static_cast<float>(s) * kTwoToMinus31);
}

void samples_to_f32(std::vector<float>& out, std::span<const std::int16_t> samples) {
  for (std::int16_t s : samples) out.push_back(static_cast<float>(s) * kTwoToMinus15);
}

Resampler::Resampler(unsigned channels, double ratio)
    : channels(std::max(channels, 1u)), ratio(ratio), energies(this->channels, 0.0f) {}

void resample_chunk(Resampler& r, std::span<const float> samples, std::vector<std::int16_t>& out) {
  out.clear();
  append_loudest_channel(r, samples);
  const std::size_t length = r.pending.size();
  const double step = std::max(r.ratio, 1.0);
  out.reserve(static_cast<std::size_t>(static_cast<double>(length) / r.ratio) + 1);
  while (static_cast<double>(length) + 1e-9 >= r.position + step) {
    auto start = static_cast<std::size_t>(std::floor(r.position));
    auto end = std::min(static_cast<std::size_t>(std::floor(r.position + step)), length);
    if (end <= start) end = start + 1;  // start < length here, as position + step <= length
    float sum = 0.0f;
    for (std::size_t i = start; i < end; ++i) sum += r.pending[i];
    out.push_back(to_i16(sum / static_cast<float>(end - start)));
    r.position += r.ratio;
  }
  auto consumed = std::min(static_cast<std::size_t>(std::floor(r.position)), length);
  r.pending.erase(r.pending.begin(), r.pending.begin() + static_cast<std::ptrdiff_t>(consumed));
  r.position -= static_cast<double>(consumed);
}

std::vector<std::int16_t> resample_chunk(Resampler& resampler, std::span<const float> samples) {
  std::vector<std::int16_t> out;
  resample_chunk(resampler, samples, out);
  return out;
}

FrameBuffer::FrameBuffer(std::size_t frame_len) : frame_len(frame_len) {
  samples.reserve(2 * frame_len);
}

void cut_frames(FrameBuffer& buffer, std::span<const std::int16_t> samples,
                std::vector<Frame>& out) {
  out.clear();
  buffer.samples.insert(buffer.samples.end(), samples.begin(), samples.end());
  std::size_t taken = 0;
  while (buffer.samples.size() - taken >= buffer.frame_len) {
    auto first = buffer.samples.begin() + static_cast<std::ptrdiff_t>(taken);
    out.emplace_back(first, first + static_cast<std::ptrdiff_t>(buffer.frame_len));
    taken += buffer.frame_len;
  }
  buffer.samples.erase(buffer.samples.begin(),
                       buffer.samples.begin() + static_cast<std::ptrdiff_t>(taken));
}

std::vector<Frame> cut_frames(FrameBuffer& buffer, std::span<const std::int16_t> samples) {
  std::vector<Frame> out;
  cut_frames(buffer, samples, out);
  return out;
}

}  // namespace kelvo::voice
