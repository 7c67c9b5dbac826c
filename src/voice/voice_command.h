#pragma once
// The messages the voice thread accepts, in their fixed order.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "voice/voice_mode.h"
#include "voice/wake_detector.h"

namespace kelvo::voice {

namespace command {
struct StartListening {};
struct CancelListening {};
struct SetWakeDetector { std::shared_ptr<WakeDetector> detector; };
struct SetMode { VoiceMode mode; };
struct PlaybackDone {};
struct MeetingActive { bool active = false; };
struct ReadingAloud { bool on = false; };
struct SetInputDevice { std::optional<std::string> device; };
struct MicTest { bool on = false; };
struct SpeakAudio { std::vector<std::uint8_t> audio; };
struct StopSpeaking {};
struct TurnOutcome {};
}  // namespace command

using VoiceCommand =
    std::variant<command::StartListening, command::CancelListening, command::SetWakeDetector,
                 command::SetMode, command::PlaybackDone, command::MeetingActive,
                 command::ReadingAloud, command::SetInputDevice, command::MicTest,
                 command::SpeakAudio, command::StopSpeaking, command::TurnOutcome>;

}  // namespace kelvo::voice
