#pragma once
// The messages the voice thread accepts, in their fixed order, then the loop's own reports and
// the application's end.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "server/voice_mode.h"
#include "voice/capture.h"
#include "voice/wake_detector.h"

namespace kelvo::voice {

// How a turn ended, as its reports tell it.
enum class TurnEnd : std::uint8_t {
  GoOn,             // played: a hands-free conversation listens on
  Failed,           // the turn told the user what went wrong; no listening follows
  EndConversation,  // the reply ends the conversation: hands-free mode goes to standby
  Sleep,            // the reply puts the voice side to sleep
};

// The stretches of the voice side (see VoiceLoop::stretch) are numbered from 1; while it is idle
// none goes on, which its number tells as kNoStretch.
inline constexpr std::uint64_t kNoStretch = 0;
// Whether a stop that names the stretch `named` acts while `current` goes on: one that names none
// acts on whatever goes on now; one that names a stretch, only while that stretch goes on (never
// once it has ended, also while the voice side is idle).
constexpr bool stop_applies(std::optional<std::uint64_t> named, std::uint64_t current) {
  return !named || (current != kNoStretch && *named == current);
}

namespace command {
struct StartListening {};
// The stops name the stretch they end; one for a stretch that is over does nothing. None:
// whatever goes on now.
struct CancelListening {
  std::optional<std::uint64_t> stretch;
};
struct SetWakeDetector {
  std::shared_ptr<WakeDetector> detector;
};
struct SetMode {
  server::VoiceMode mode;
};
// A turn's last report, after its audio has played.
struct PlaybackDone {
  std::uint64_t turn = 0;
  TurnEnd outcome = TurnEnd::GoOn;
};
struct MeetingActive {
  bool active = false;
};
struct ReadingAloud {
  bool on = false;
};
struct SetInputDevice {
  std::optional<std::string> device;
};
struct MicTest {
  bool on = false;
};
struct SpeakAudio {
  std::vector<std::uint8_t> audio;
};
struct StopSpeaking {
  std::optional<std::uint64_t> stretch;
};
// Sent only for an end of conversation or a sleep, before the reply audio plays.
struct TurnOutcome {
  std::uint64_t turn = 0;
  TurnEnd outcome = TurnEnd::GoOn;
};
// The loop's own reports of what it asked for in the background, so that it never waits on the
// sound server: opening attempt `attempt` of the microphone ended so; the system default
// microphone, asked about for attempt `attempt`, gives this reason to reopen (none: it is the
// open one).
struct MicOpened {
  std::uint64_t attempt = 0;
  std::shared_ptr<CaptureResult> result;
};
struct DefaultMic {
  std::uint64_t attempt = 0;
  std::optional<std::string> reason;
};
// The application ends: the loop closes the microphone and returns.
struct EndLoop {};
}  // namespace command

using VoiceCommand =
    std::variant<command::StartListening, command::CancelListening, command::SetWakeDetector,
                 command::SetMode, command::PlaybackDone, command::MeetingActive,
                 command::ReadingAloud, command::SetInputDevice, command::MicTest,
                 command::SpeakAudio, command::StopSpeaking, command::TurnOutcome,
                 command::MicOpened, command::DefaultMic, command::EndLoop>;

}  // namespace kelvo::voice
