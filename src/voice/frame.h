#pragma once
// Frames: the audio the voice side works on, 16-bit signed mono samples at 16,000 Hz.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/channel.h"

namespace kelvo::voice {

inline constexpr unsigned kFrameRate = 16000;
// Every capture is asked for frames of this many samples (32 ms).
inline constexpr std::size_t kFrameLen = 512;
// The audio one frame holds; the voice loop's spans of audio are counted in whole frames.
inline constexpr std::chrono::milliseconds kFrameDuration{32};
static_assert(kFrameDuration.count() * kFrameRate == kFrameLen * 1000);

// The whole frames that fit in `span` (a frame that would pass its end is not counted).
constexpr std::uint64_t frames_in(std::chrono::milliseconds span) {
  return static_cast<std::uint64_t>(span / kFrameDuration);
}
// The samples `span` holds.
constexpr std::size_t samples_in(std::chrono::milliseconds span) {
  return static_cast<std::size_t>(span.count()) * kFrameRate / 1000;
}

using Frame = std::vector<std::int16_t>;
// Where a capture delivers its frames; the capture holds a sending side and never waits on it.
using FrameChannel = base::Channel<Frame>;

}  // namespace kelvo::voice
