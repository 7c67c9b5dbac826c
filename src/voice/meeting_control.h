#pragma once
// Beginning and ending meeting recordings: the start with its refusals and the user's consent,
// the stop, and the toggle of the tray item and the meeting shortcut.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "voice/meetings.h"

namespace kelvo::app {
struct App;
}

namespace kelvo::voice {

inline constexpr std::string_view kMeetingNotStartedText =
    "Kelvo couldn't start taking notes. Try again in a moment.";

// Refuses, asks for consent, registers the meeting with the server, starts the recorder
// thread `kelvo-meeting` and, once it has opened the microphone, the uploader; the started
// state, or the user's text of what stood in the way. Runs as a task; waits for the answers.
std::expected<MeetingState, std::string> start_meeting_recording(app::App& app,
                                                                 std::optional<std::string> title);
// Raises the stop flag of the recording meeting (if any) and shows it as saving; never waits.
MeetingState stop_meeting_recording(app::App& app);
// Stops a recording meeting, or starts one and tells a failure in a notification and the state.
void toggle_meeting(app::App& app);
// The Yes/No consent box; true only for Yes. Waits for the answer: call it on the blocking pool.
bool ask_recording_consent(app::App& app);

// Whether a meeting id can name a folder of its own.
bool usable_folder_name(std::string_view id);

}  // namespace kelvo::voice
