#include "voice/meeting_control.h"

#include <pthread.h>

#include <future>

#include <fmt/format.h>

#include "app/app.h"
#include "app/signed_in.h"
#include "base/catch_all.h"
#include "base/log.h"
#include "base/utf8.h"
#include "server/api/endpoints.h"
#include "voice/capture_host.h"
#include "voice/meeting_recorder.h"
#include "voice/meeting_upload.h"
#include "voice/meetings.h"
#include "voice/voice.h"

namespace kelvo::voice {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kConsentTitle = "Start meeting recording?";
constexpr std::string_view kConsentText =
    "Kelvo will record your microphone and computer audio, and upload audio to your Kelvo server "
    "and its speech provider for transcription.\n\n"
    "Have all participants agreed to recording? Choose Yes to start. You can stop at any time.";

// Clears `starting` on every way out of a start that set it.
struct StartingGuard {
  std::atomic<bool>& flag;
  ~StartingGuard() { flag.store(false); }
};

// Runs `fn` on the blocking pool and waits for its value: none when it ended by throwing.
template <class T, class F>
std::optional<T> wait_on_blocking_pool(app::Runtime& runtime, F fn) {
  auto done = std::make_shared<std::promise<T>>();
  auto value = done->get_future();
  runtime.spawn_blocking([done, fn = std::move(fn)]() mutable {
    try {
      done->set_value(fn());
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  try {
    return std::optional<T>(value.get());
  } catch (...) {
    return std::optional<T>();
  }
}

// A start from the tray or the meeting shortcut has no page to answer: it is told in a
// notification and the state.
void tell_start_failed(app::App& app, const std::string& text) {
  notify_meeting(app, "Couldn't take meeting notes", text);
  emit_meeting_state(app, edit::Failed{text});
}

void tell_voice_meeting(app::App& app, bool active) {
  if (app.voice) send_voice_command(*app.voice, command::MeetingActive{active});
}

}  // namespace

bool usable_folder_name(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  for (const char c : id) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || std::string_view("/\\:<>\"|?*").find(c) != std::string_view::npos) return false;
  }
  return true;
}

bool ask_recording_consent(app::App& app) {
  auto answer = std::make_shared<std::promise<bool>>();
  auto answered = answer->get_future();
  app.services.host.ask_yes_no(std::string(kConsentTitle), std::string(kConsentText),
                               [answer = std::move(answer)](bool yes) { answer->set_value(yes); });
  try {
    return answered.get();
  } catch (const std::future_error&) {  // the box went without an answer
    return false;
  }
}

std::expected<MeetingState, std::string> start_meeting_recording(app::App& app,
                                                                 std::optional<std::string> title) {
  Meetings& meetings = *app.meetings;
  if (app.updates.busy.load())
    return std::unexpected(std::string("Wait for the desktop update before starting a meeting."));
  if (meetings.starting.exchange(true))
    return std::unexpected(std::string("A recording request is already open."));
  const StartingGuard guard{meetings.starting};

  if (is_recording(meetings) || meeting_snapshot(meetings).saving)
    return std::unexpected(std::string("Kelvo is already taking notes."));
  auto client = app::signed_in_client(app);
  if (!client) return std::unexpected(client.error());
  const auto consent =
      wait_on_blocking_pool<bool>(app.runtime, [&app] { return ask_recording_consent(app); });
  if (!consent || !*consent) return std::unexpected(std::string("Recording was not started."));

  if (title) {
    const std::string_view trimmed = base::trim_space(*title);
    title = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
  }
  auto started = server::start_meeting(*client, title);
  if (!started) return std::unexpected(app::map_api_error(app, started.error()));
  const server::Prefs prefs = app::prefs_snapshot(*app.state);

  if (!usable_folder_name(started->id))
    return std::unexpected(app::map_api_error(
        app, server::ApiError::network("unexpected reply: the meeting id can't name a folder")));
  auto data_dir = app.services.folders.app_data_dir();
  if (!data_dir) return std::unexpected(data_dir.error());
  const fs::path folder = *data_dir / "meetings" / started->id;

  tell_voice_meeting(app, true);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto chunks = std::make_shared<ChunkStream>();
  std::promise<RecorderStart> report;
  auto reported = report.get_future();
  // The recorder's captures run on threads of its own, joined once it has dropped them.
  auto captures = std::make_shared<app::ThreadGroup>(app::start_system_thread);
  CaptureStarter starter = meetings.seams.start_capture;
  if (!starter)
    starter = [audio = app.services.audio_host, captures](
                  CaptureKind kind, const std::optional<std::string>& device,
                  std::shared_ptr<FrameChannel> frames, std::size_t frame_len) {
      return start_capture_on(audio, *captures, kind, device, std::move(frames), frame_len);
    };
  auto args = std::make_shared<RecorderArgs>(RecorderArgs{
      prefs.input_device, prefs.output_device, stop, ChunkSender(chunks), std::move(report)});
  auto recorder = meetings.recorders.start(
      stop, [args, starter = std::move(starter), clock = meetings.seams.clock, captures]() mutable {
        pthread_setname_np(pthread_self(), "kelvo-meeting");
        base::catch_all("meeting recorder", [&] {
          meeting_recorder_main(std::move(*args), std::move(starter), std::move(clock));
        });
        captures->join_all();
      });
  if (!recorder) {
    tell_voice_meeting(app, false);
    return std::unexpected(fmt::format("{} ({})", kMeetingNotStartedText, recorder.error()));
  }
  // A start that goes no further: the recorder stops, the voice thread gets its microphone
  // back and the server's meeting is finished.
  const auto abandon = [&](std::string text) {
    stop->store(true);
    tell_voice_meeting(app, false);
    (void)server::finish_meeting(*client, started->id);
    return std::unexpected(std::move(text));
  };

  auto waited =
      wait_on_blocking_pool<RecorderStart>(app.runtime, [&reported] { return reported.get(); });
  if (!waited) {
    tell_voice_meeting(app, false);
    return std::unexpected(std::string("The recorder stopped unexpectedly."));
  }
  const RecorderStart& outcome = *waited;
  if (!outcome) return abandon(outcome.error());

  {
    // The uploader starts first, so that a start it cannot follow leaves nothing to undo. The
    // started edit is applied while `recording` is held, as the stop applies its edit: a stop
    // that comes right after the meeting is stored then always lands after the started state
    // and is never overwritten by it; so does the uploader's own end, which takes `recording`
    // first as well.
    std::lock_guard lock(meetings.recording_mu);
    app.runtime.spawn([&app, args = UploaderArgs{*client, started->id, folder, chunks,
                                                 outcome->system_audio_error}]() mutable {
      meeting_uploader(app, std::move(args));
    });
    meetings.recording = ActiveMeeting{started->id, stop};
    emit_meeting_state(app, edit::Started{started->title, outcome->system_audio});
  }
  return meeting_snapshot(meetings);
}

MeetingState stop_meeting_recording(app::App& app) {
  Meetings& meetings = *app.meetings;
  {
    std::lock_guard lock(meetings.recording_mu);
    if (meetings.recording) {
      const ActiveMeeting meeting = std::move(*meetings.recording);
      meetings.recording.reset();
      log::info(log::kMeeting, "meeting {} stopping", meeting.id);
      meeting.stop->exchange(true);
      emit_meeting_state(app, edit::Stopped{});
    }
  }
  return meeting_snapshot(meetings);
}

void toggle_meeting(app::App& app) {
  if (is_recording(*app.meetings)) {
    (void)stop_meeting_recording(app);
    return;
  }
  auto started = start_meeting_recording(app, std::nullopt);
  if (!started) tell_start_failed(app, started.error());
}

}  // namespace kelvo::voice
