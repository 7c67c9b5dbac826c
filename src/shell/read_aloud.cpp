#include "shell/read_aloud.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <span>

#include "app/app.h"
#include "server/api/endpoints.h"
#include "shell/account.h"
#include "voice/playback.h"
#include "voice/voice.h"

namespace kelvo::shell {
namespace {

enum class JobKind { ReadAloud, Preview };

using Fetch =
    std::function<std::expected<server::Bytes, server::ApiError>(const server::ApiClient&)>;

// Runs the playback on the blocking pool and waits for it.
std::expected<void, std::string> play_on_blocking_pool(app::App& app, voice::Player& player,
                                                       const server::Bytes& audio,
                                                       std::uint64_t generation, JobKind kind) {
  std::promise<std::expected<void, std::string>> done;
  auto result = done.get_future();
  app.runtime.spawn_blocking([&] {
    try {
      const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(audio.data()),
                                                audio.size());
      done.set_value(kind == JobKind::ReadAloud
                         ? voice::play_read_aloud(player, bytes, generation, app)
                         : voice::play_voice_preview(player, bytes, generation, app));
    } catch (const std::exception& e) {
      done.set_value(std::unexpected(std::string("Playback failed: ") + e.what()));
    } catch (...) {
      done.set_value(std::unexpected(std::string("Playback failed.")));
    }
  });
  return result.get();
}

std::expected<void, std::string> run_job(app::App& app, JobKind kind, const Fetch& fetch) {
  auto client = signed_in_client(app);
  if (!client) return std::unexpected(client.error());
  if (!app.voice) return std::unexpected(std::string("The voice side is not running."));
  const app::Voice voice = *app.voice;
  // Speech that could not be played is not fetched.
  if (auto output = voice::check_output(*voice.player); !output)
    return std::unexpected(output.error());
  voice::send_voice_command(voice, voice::command::ReadingAloud{true});

  // The job number is taken and stored in one step: taken apart, an older job could store its
  // number after a newer one and then end the newer job as if it were its own.
  std::uint64_t generation = 0;
  app.state->read_aloud_job.with([&](std::optional<std::uint64_t>& job) {
    generation = voice.player->generation.fetch_add(1) + 1;
    job = generation;
  });
  voice::stop_current_sink(*voice.player);
  if (kind == JobKind::ReadAloud) emit_read_aloud(app, "loading");

  std::expected<void, std::string> outcome;
  if (auto audio = fetch(*client); !audio)
    outcome = std::unexpected(map_api_error(app, audio.error()));
  else
    outcome = play_on_blocking_pool(app, *voice.player, *audio, generation, kind);

  const bool current = app.state->read_aloud_job.with([&](std::optional<std::uint64_t>& job) {
    if (job != generation) return false;
    job.reset();
    return true;
  });
  if (current) {
    voice::send_voice_command(voice, voice::command::ReadingAloud{false});
    if (kind == JobKind::ReadAloud) emit_read_aloud(app, "stopped");
  }
  return outcome;
}

}  // namespace

void emit_read_aloud(app::App& app, std::string_view state) {
  app.services.host.emit("read-aloud", nlohmann::ordered_json{{"state", state}});
}

bool read_aloud_active(app::App& app) { return app.state->read_aloud_job.get().has_value(); }

std::expected<void, std::string> speak_text(app::App& app, const std::string& text) {
  return run_job(app, JobKind::ReadAloud, [&](const server::ApiClient& client) {
    return server::fetch_speech(client, text);
  });
}

std::expected<void, std::string> preview_voice(app::App& app, const nlohmann::json& choices) {
  return run_job(app, JobKind::Preview, [&](const server::ApiClient& client) {
    return server::preview_voice(client, choices);
  });
}

void stop_speaking(app::App& app, std::optional<std::uint64_t> stretch) {
  if (!app.voice) return;
  if (!voice::stop_applies(stretch, app.voice->stretch->load())) return;  // that one is over
  // Whether a job goes on is read before the stop, which lets it end: a preview that ends at
  // once says nothing of its own, and its "stopped" would be lost.
  const bool job = read_aloud_active(app);
  voice::stop_playback(*app.voice->player);
  voice::send_voice_command(*app.voice, voice::command::StopSpeaking{stretch});
  if (job) emit_read_aloud(app, "stopped");
}

void pause_speaking(app::App& app) {
  if (!app.voice) return;
  if (voice::pause_playback(*app.voice->player) && read_aloud_active(app))
    emit_read_aloud(app, "paused");
}

void resume_speaking(app::App& app) {
  if (!app.voice) return;
  if (voice::resume_playback(*app.voice->player) && read_aloud_active(app))
    emit_read_aloud(app, "playing");
}

}  // namespace kelvo::shell
