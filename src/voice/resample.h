#pragma once
// From a capture device's buffers to frames: device samples to floats (`samples_to_f32`), one
// channel at 16,000 Hz in 16 bits by averaging (`resample_chunk`), then whole frames
// (`cut_frames`). Each stream keeps one `Resampler` and one `FrameBuffer` from buffer to buffer;
// the forms that fill a caller's list reuse its storage, so a stream allocates nothing per buffer
// but the frames it hands on.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "voice/frame.h"

namespace kelvo::voice {

// Each appends the buffer's samples to `out` as floats, nothing clamped.
void samples_to_f32(std::vector<float>& out, std::span<const float> samples);
void samples_to_f32(std::vector<float>& out, std::span<const std::int32_t> samples);
void samples_to_f32(std::vector<float>& out, std::span<const std::int16_t> samples);

struct Resampler {
  // `channels` 0 counts as 1; `ratio` (device rate / 16000) must be greater than 0.
  Resampler(unsigned channels, double ratio);

  std::vector<float> pending;  // samples of the chosen channel at the device rate, not yet used
  unsigned channels;           // interleaved channels per device buffer, never 0
  double ratio;                // input samples per output sample
  double position =
      0.0;  // read position of the next output sample in `pending`, below 1 between buffers
  std::vector<float> energies;  // one per channel, reused by every buffer
};

// The loudest channel of the interleaved `samples`, at 16,000 Hz, rounded to 16 bits; `out` is
// emptied first.
void resample_chunk(Resampler& resampler, std::span<const float> samples,
                    std::vector<std::int16_t>& out);
std::vector<std::int16_t> resample_chunk(Resampler& resampler, std::span<const float> samples);

struct FrameBuffer {
  explicit FrameBuffer(std::size_t frame_len);  // `frame_len` must not be 0

  std::vector<std::int16_t> samples;  // fewer than `frame_len` between buffers
  std::size_t frame_len;
};

// Adds `samples` and moves every whole frame, oldest first, into `out` (emptied first).
void cut_frames(FrameBuffer& buffer, std::span<const std::int16_t> samples,
                std::vector<Frame>& out);
std::vector<Frame> cut_frames(FrameBuffer& buffer, std::span<const std::int16_t> samples);

}  // namespace kelvo::voice
