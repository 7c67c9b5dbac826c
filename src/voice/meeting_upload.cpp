#include "voice/meeting_upload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "app/app.h"
#include "base/log.h"
#include "server/api/endpoints.h"
#include "voice/meetings.h"
#include "voice/voice.h"
#include "voice/wav.h"

namespace kelvo::voice {
namespace fs = std::filesystem;
namespace {

constexpr std::array<std::chrono::milliseconds, 3> kRetryWaits{
    std::chrono::seconds(1), std::chrono::seconds(3), std::chrono::seconds(9)};

// Refusals that drop the chunk for good: it is neither retried nor kept.
bool refused_for_good(const server::ApiError& error) {
  return error.kind == server::ApiError::Kind::Status &&
         (error.status == 409 || error.status == 413 || error.status == 422);
}

bool ends_at_once(const server::ApiError& error) {
  return refused_for_good(error) || error.kind == server::ApiError::Kind::SessionExpired;
}

// A folder of ours, readable by its owner only; an existing one is left as it is.
bool make_private_dir(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) == 0) return true;
  std::error_code ec;
  return errno == EEXIST && fs::is_directory(dir, ec);
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// A chunk to send again at the end: its kept file's name in the meeting's folder and, while it
// could not be written there, its bytes.
struct Retry {
  std::string source;
  double offset_s = 0;
  std::string name;
  std::optional<std::string> wav;
  bool this_meeting = false;  // failed during this recording, not found from an earlier run
};

struct Outcome {
  std::uint64_t kept = 0;  // still failing, kept on disk
  std::uint64_t lost = 0;  // still failing and could not be written to disk either
};

std::optional<std::string> outcome_text(const std::expected<void, server::ApiError>& finished,
                                        const Outcome& outcome) {
  if (!finished)
    return fmt::format("Couldn't ask Kelvo for the notes: {}",
                       server::user_message(finished.error()));
  if (outcome.lost > 0 && outcome.kept > 0)
    return fmt::format(
        "{} part(s) of the recording couldn't be uploaded; {} are kept on this computer and {} "
        "couldn't be kept.",
        outcome.kept + outcome.lost, outcome.kept, outcome.lost);
  if (outcome.lost > 0)
    return fmt::format("{} part(s) of the recording couldn't be uploaded or kept on this computer.",
                       outcome.lost);
  if (outcome.kept > 0)
    return fmt::format(
        "{} part(s) of the recording couldn't be uploaded; they're kept on this computer.",
        outcome.kept);
  return std::nullopt;
}

// Ends the meeting on a way out of the uploader that skipped its end (it threw): the recorder
// is stopped and its later chunks dropped, the voice thread gets its microphone back, and the
// user learns that the meeting was not saved in full.
class UnfinishedMeeting {
 public:
  UnfinishedMeeting(app::App& app, std::shared_ptr<ChunkStream> chunks)
      : app_(app), chunks_(std::move(chunks)) {}
  UnfinishedMeeting(const UnfinishedMeeting&) = delete;
  UnfinishedMeeting& operator=(const UnfinishedMeeting&) = delete;
  ~UnfinishedMeeting() {
    if (finished_) return;
    chunks_->close();
    Meetings& meetings = *app_.meetings;
    {
      std::lock_guard lock(meetings.recording_mu);
      if (meetings.recording) meetings.recording->stop->store(true);
      meetings.recording.reset();
    }
    if (app_.voice) send_voice_command(*app_.voice, command::MeetingActive{false});
    try {
      notify_meeting(app_, kMeetingNotesTitle, kMeetingNotSaved);
      emit_meeting_state(app_, edit::Finished{std::string(kMeetingNotSaved)});
    } catch (...) {  // the state is shown again by the next meeting
    }
  }
  void finished() { finished_ = true; }

 private:
  app::App& app_;
  std::shared_ptr<ChunkStream> chunks_;
  bool finished_ = false;
};

}  // namespace

std::string chunk_file_name(std::string_view source, double offset_s) {
  const double ms = std::round(offset_s * 1000.0);
  std::uint64_t whole = 0;
  if (ms >= 18446744073709551615.0)
    whole = std::numeric_limits<std::uint64_t>::max();
  else if (ms > 0)
    whole = static_cast<std::uint64_t>(ms);
  return fmt::format("{}_{}.wav", source, whole);
}

std::optional<KeptChunk> parse_chunk_file(const fs::path& entry) {
  const std::string name = entry.filename().string();
  constexpr std::string_view kExt = ".wav";
  if (name.size() < kExt.size() || !name.ends_with(kExt)) return std::nullopt;
  const std::string_view stem = std::string_view(name).substr(0, name.size() - kExt.size());
  const auto underscore = stem.find('_');
  if (underscore == std::string_view::npos) return std::nullopt;
  const std::string_view source = stem.substr(0, underscore);
  std::string_view number = stem.substr(underscore + 1);
  if (source != "mic" && source != "system") return std::nullopt;
  if (number.starts_with('+')) number.remove_prefix(1);
  if (number.empty() ||
      !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t ms = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), ms);
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return KeptChunk{entry, std::string(source), static_cast<double>(ms) / 1000.0};
}

std::vector<KeptChunk> list_chunk_files(const fs::path& folder) {
  std::vector<KeptChunk> found;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return found;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (auto kept = parse_chunk_file(it->path())) found.push_back(std::move(*kept));
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const KeptChunk& a, const KeptChunk& b) { return a.offset_s < b.offset_s; });
  return found;
}

bool save_chunk_file(const fs::path& folder, std::string_view source, double offset_s,
                     const std::string& wav) {
  std::error_code ec;
  fs::create_directories(folder.parent_path().parent_path(), ec);
  if (!make_private_dir(folder.parent_path()) || !make_private_dir(folder)) return false;
  // Written under a name no listing takes for a chunk, then renamed over, so that a full disk
  // never leaves a cut-off chunk behind.
  const fs::path target = folder / chunk_file_name(source, offset_s);
  const fs::path partial = fs::path(target).concat(".part");
  const int fd =
      ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const bool written = write_all(fd, wav) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (written && closed && ::rename(partial.c_str(), target.c_str()) == 0) return true;
  ::unlink(partial.c_str());
  return false;
}

std::expected<void, server::ApiError> upload_meeting_chunk(const server::ApiClient& client,
                                                           std::string_view meeting_id,
                                                           const std::string& wav,
                                                           const std::string& source,
                                                           double offset_s, const Sleep& sleep) {
  server::ApiError last;
  for (const auto wait : kRetryWaits) {
    auto sent =
        server::upload_meeting_audio(client, meeting_id, wav, source + ".wav", source, offset_s);
    if (sent) return {};
    last = std::move(sent.error());
    if (ends_at_once(last)) break;
    if (sleep)
      sleep(wait);
    else
      std::this_thread::sleep_for(wait);
  }
  return std::unexpected(std::move(last));
}

void notify_meeting(app::App& app, std::string_view title, std::string_view body) {
  if (auto shown = app.services.notifications.show(title, body); !shown)
    log::warn(log::kMeeting, "notification: {}", shown.error());
}

void meeting_uploader(app::App& app, UploaderArgs args) {
  Meetings& meetings = *app.meetings;
  UnfinishedMeeting unfinished(app, args.chunks);
  const Sleep& sleep = meetings.seams.sleep;
  // A chunk that failed waits for the end in its file; only one that could not be written
  // stays in memory, so that a full disk loses nothing.
  std::vector<Retry> retries;
  while (auto chunk = args.chunks->receive()) {
    const auto encoded = encode_wav(chunk->samples, kFrameRate);
    std::string wav(encoded.begin(), encoded.end());
    auto sent = upload_meeting_chunk(args.client, args.meeting_id, wav, chunk->source,
                                     chunk->offset_s, sleep);
    if (sent) continue;
    log::warn(log::kMeeting, "meeting chunk {} @{}s: {}", chunk->source,
              std::llround(chunk->offset_s), server::user_message(sent.error()));
    if (refused_for_good(sent.error())) continue;
    const bool saved = save_chunk_file(args.folder, chunk->source, chunk->offset_s, wav);
    retries.push_back({chunk->source, chunk->offset_s,
                       chunk_file_name(chunk->source, chunk->offset_s),
                       saved ? std::nullopt : std::optional<std::string>(std::move(wav)), true});
  }

  bool ended_by_itself = false;
  {
    std::lock_guard lock(meetings.recording_mu);
    ended_by_itself = meetings.recording.has_value();
    meetings.recording.reset();
  }
  if (ended_by_itself) emit_meeting_state(app, edit::Stopped{});

  for (auto& kept : list_chunk_files(args.folder)) {
    const std::string name = kept.path.filename().string();
    const bool held =
        std::any_of(retries.begin(), retries.end(), [&](const Retry& r) { return r.name == name; });
    if (!held) retries.push_back({kept.source, kept.offset_s, name, std::nullopt});
  }
  std::stable_sort(retries.begin(), retries.end(),
                   [](const Retry& a, const Retry& b) { return a.offset_s < b.offset_s; });
  Outcome outcome;
  for (Retry& retry : retries) {
    const fs::path path = args.folder / retry.name;
    // One chunk in memory at a time: read from its file, or the bytes held since it could not
    // be written, let go of once it is dealt with.
    const std::optional<std::string> wav =
        retry.wav ? std::exchange(retry.wav, std::nullopt) : read_file(path);
    if (!wav) {
      if (retry.this_meeting) ++outcome.lost;  // its file went meanwhile
      continue;
    }
    std::error_code ec;
    if (upload_meeting_chunk(args.client, args.meeting_id, *wav, retry.source, retry.offset_s,
                             sleep))
      fs::remove(path, ec);
    else if (fs::is_regular_file(path, ec) ||
             save_chunk_file(args.folder, retry.source, retry.offset_s, *wav))
      ++outcome.kept;
    else
      ++outcome.lost;
  }
  std::error_code ec;
  if (fs::is_empty(args.folder, ec) && !ec) fs::remove(args.folder, ec);

  const auto finished = server::finish_meeting(args.client, args.meeting_id);
  if (app.voice) send_voice_command(*app.voice, command::MeetingActive{false});

  const std::optional<std::string> text = outcome_text(finished, outcome);
  std::string body = text.value_or(std::string(kRecordingSaved));
  if (args.system_audio_error)
    body += fmt::format(" Only the microphone was recorded: {}", *args.system_audio_error);
  if (ended_by_itself) body += fmt::format(" {}", kMicrophoneStopped);
  notify_meeting(app, kMeetingNotesTitle, body);
  emit_meeting_state(app, edit::Finished{text});
  unfinished.finished();
}

}  // namespace kelvo::voice
