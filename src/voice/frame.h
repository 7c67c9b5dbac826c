#pragma once
// Frames: the audio the voice side works on, 16-bit signed mono samples at 16,000 Hz.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/channel.h"

namespace kelvo::voice {

inline constexpr unsigned kFrameRate = 16000;
// Every capture is asked for frames of this many samples (32 ms).
inline constexpr std::size_t kFrameLen = 512;

using Frame = std::vector<std::int16_t>;
// Where a capture delivers its frames; the capture holds a sending side and never waits on it.
using FrameChannel = base::Channel<Frame>;

}  // namespace kelvo::voice
