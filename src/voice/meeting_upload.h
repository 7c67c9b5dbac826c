#pragma once
// The meeting uploader: each chunk of the recorder goes up as a WAV file, with retries; a chunk
// that still fails is kept in the meeting's folder (in memory only while it cannot be written
// there) and sent again once the recording is over; then the server is asked for the notes and
// the user gets one notification of the outcome.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/api/api_client.h"
#include "voice/meeting_recorder.h"

namespace kelvo::app {
struct App;
}

namespace kelvo::voice {

inline constexpr std::string_view kMeetingNotesTitle = "Meeting notes";
inline constexpr std::string_view kRecordingSaved =
    "Recording saved. Kelvo is writing the notes; they'll appear in a minute or two.";
// Told when the recording ended without a stop: the microphone failed or went quiet.
inline constexpr std::string_view kMicrophoneStopped =
    "The recording ended early because the microphone stopped.";
inline constexpr std::string_view kMeetingNotSaved =
    "Kelvo couldn't finish saving this meeting, so its notes may be missing or incomplete.";

using Sleep = std::function<void(std::chrono::milliseconds)>;

// A kept chunk file found again.
struct KeptChunk {
  std::filesystem::path path;
  std::string source;
  double offset_s = 0;
};

// "{source}_{offset in whole ms}.wav"; a negative offset counts as 0.
std::string chunk_file_name(std::string_view source, double offset_s);
// The kept chunk a folder entry names, or none for any other name.
std::optional<KeptChunk> parse_chunk_file(const std::filesystem::path& entry);
// The kept chunks of `folder` in ascending offset (ties in listing order); none when the folder
// cannot be listed.
std::vector<KeptChunk> list_chunk_files(const std::filesystem::path& folder);
// Writes the chunk into `folder` (made 0700 with its `meetings` parent when missing), replacing
// a file of the same name; false when it could not be written in full.
bool save_chunk_file(const std::filesystem::path& folder, std::string_view source, double offset_s,
                     const std::string& wav);

// POST /meetings/{id}/audio, up to three attempts: refusals 409, 413, 422 and an ended
// session (401) end at once; others are retried after 1 s, 3 s and 9 s (the last wait is spent
// before the error is returned).
std::expected<void, server::ApiError> upload_meeting_chunk(const server::ApiClient& client,
                                                           std::string_view meeting_id,
                                                           const std::string& wav,
                                                           const std::string& source,
                                                           double offset_s, const Sleep& sleep);

// Shows a desktop notification; a failure is only logged.
void notify_meeting(app::App& app, std::string_view title, std::string_view body);

struct UploaderArgs {
  server::ApiClient client;  // the session of the start, for the whole meeting
  std::string meeting_id;
  std::filesystem::path folder;
  std::shared_ptr<ChunkStream> chunks;
  std::optional<std::string> system_audio_error;  // told in the outcome when set
};

// Uploads until the chunk stream ends, then finishes the meeting (see the header comment).
void meeting_uploader(app::App& app, UploaderArgs args);

}  // namespace kelvo::voice
