#pragma once
// `start_capture` on a given audio host, with the bound on the start: the system's host and
// about 5 s in `start_capture`; tests pass a fake host and a shorter bound. Each capture runs on
// a thread of the caller's group, which ends once its handle is dropped (or never taken) and
// what it opened is released; the owner of the group joins it before the host goes.
#include <chrono>

#include "app/thread_group.h"
#include "platform/audio_host.h"
#include "voice/capture.h"

namespace kelvo::voice {

// How long an opening may take before it counts as a capture thread that stopped.
inline constexpr std::chrono::milliseconds kCaptureStartTimeout{5000};
inline constexpr std::string_view kAudioThreadStopped = "Audio thread stopped.";

// Opens the device of `host` on a new `kelvo-mic` thread of `threads` and returns at once;
// `report` gets the result on that thread (on the calling thread when no thread can be made).
// Whoever drops the handle it got, or never takes it, stops the capture. `device` as for
// start_capture_on.
void start_capture_async_on(std::shared_ptr<platform::AudioHost> host, app::ThreadGroup& threads,
                            CaptureKind kind, const std::optional<std::string>& device,
                            std::shared_ptr<FrameChannel> frames, std::size_t frame_len,
                            CaptureReport report);

// Opens the device of `host` on a new `kelvo-mic` thread of `threads` and blocks until it reports.
// `device` is the saved choice (none or blank: the system default), looked up again at this
// opening. Errors are the user's texts ("No microphone found.", "Couldn't open the speaker: ...").
// A start that takes longer than `start_timeout` fails with "Audio thread stopped."; the thread
// then releases whatever it opened as soon as it gets that far.
std::expected<CaptureHandle, std::string> start_capture_on(
    std::shared_ptr<platform::AudioHost> host, app::ThreadGroup& threads, CaptureKind kind,
    const std::optional<std::string>& device, std::shared_ptr<FrameChannel> frames,
    std::size_t frame_len, std::chrono::milliseconds start_timeout = kCaptureStartTimeout);

}  // namespace kelvo::voice
