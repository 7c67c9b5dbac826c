#include "shell/voice_settings.h"

#include <exception>
#include <future>
#include <thread>

#include "app/app.h"
#include "base/log.h"
#include "shell/voice_download.h"
#include "voice/voice.h"
#include "voice/voice_files.h"
#include "voice/wake_phrase.h"

namespace kelvo::shell {
namespace {

constexpr int kWakeAttempts = 3;
constexpr std::string_view kQuoteOpen = "\xE2\x80\x9C";
constexpr std::string_view kQuoteClose = "\xE2\x80\x9D";

std::optional<std::string> choose_reason(const app::VoiceStatus& previous, server::VoiceMode mode,
                                         app::RestState rest,
                                         const std::optional<std::string>& problem,
                                         bool downloading, bool assets_ready, bool wake_ready,
                                         const std::string& phrase) {
  if (problem && mode != server::VoiceMode::Push && rest != app::RestState::Asleep) return problem;
  if (mode != server::VoiceMode::Wake) return std::nullopt;
  if (downloading) return "Downloading the voice files\xE2\x80\xA6";
  if (!assets_ready)
    return fmt::format("Download the voice files in Settings to use {}{}{}.", kQuoteOpen, phrase,
                       kQuoteClose);
  if (wake_ready) return std::nullopt;
  if (previous.reason && previous.reason->starts_with("Download")) return std::nullopt;
  return previous.reason;
}

void set_reason(app::App& app, std::optional<std::string> reason) {
  app.state->voice_status_cache.with([&](app::VoiceStatus& s) { s.reason = std::move(reason); });
}

// Names the tray's wake item after the cached status. The tray handles belong to the main
// thread, which sets them while building the tray during set-up, possibly while a task already
// refreshes the status: a refresh elsewhere hands the renaming over to the main thread, which
// then reads the newest status.
void rename_wake_item(app::App& app) {
  auto rename = [&app] {
    if (!app.tray_modes) return;
    const std::string phrase = app.state->voice_status_cache.get().wake_phrase;
    for (auto& [item_mode, item] : app.tray_modes->items)
      if (item_mode == server::VoiceMode::Wake && item)
        item->set_text(fmt::format("Voice: {}{}{}", kQuoteOpen, phrase, kQuoteClose));
  };
  if (app.services.host.on_main_thread())
    rename();
  else
    app.services.host.post_to_main(std::move(rename));
}

}  // namespace

std::optional<std::filesystem::path> voice_files_dir(app::App& app) {
  auto data = app.services.folders.app_data_dir();
  if (!data) return std::nullopt;
  return *data / "vosk";
}

void refresh_voice_status(app::App& app) {
  app::AppState& state = *app.state;
  const server::VoiceMode mode = prefs_snapshot(state).voice_mode;
  const std::string name = agent_name(state);
  const auto dir = voice_files_dir(app);
  const bool assets_ready = dir && voice::voice_files_installed(*dir);
  const app::RestState rest = state.rest.get();
  std::string phrase;
  std::optional<std::string> note;
  const bool wake_ready = state.wake_word.with([&](const std::optional<app::WakeWordInfo>& w) {
    if (!w) return false;
    phrase = w->phrase;
    note = w->note;
    return true;
  });
  if (!wake_ready) phrase = voice::wake_phrase_for_name(name).phrase;
  const std::optional<std::string> problem = state.mic_problem.get();

  state.voice_status_cache.with([&](app::VoiceStatus& cached) {
    app::VoiceStatus next;
    next.mode = mode;
    next.assets_ready = assets_ready;
    next.wake_ready = wake_ready;
    next.downloading = cached.downloading;
    next.reason = choose_reason(cached, mode, rest, problem, cached.downloading, assets_ready,
                                wake_ready, phrase);
    next.rest = rest;
    next.wake_phrase = phrase;
    next.wake_note = note;
    next.agent_name = name;
    cached = next;
    app.services.host.emit("voice-status", to_json(next));
  });
  rename_wake_item(app);
}

void set_mic_problem(app::App& app, std::optional<std::string> problem) {
  app.state->mic_problem.set(std::move(problem));
  refresh_voice_status(app);
}

void set_voice_mode(app::App& app, server::VoiceMode mode) {
  (void)save_voice_mode(*app.state, mode);
  if (app.voice) voice::send_voice_command(*app.voice, voice::command::SetMode{mode});
  if (app.tray_modes)
    for (auto& [item_mode, item] : app.tray_modes->items)
      if (item) item->set_checked(item_mode == mode);
  spawn_load_wake_word(app);
  refresh_voice_status(app);
}

void spawn_load_wake_word(app::App& app) {
  app.runtime.spawn([&app] { load_wake_word(app); });
}

void load_wake_word(app::App& app) {
  if (app.state->wake_loading.exchange(true)) return;
  int failures = 0;
  for (;;) {
    const std::string name = agent_name(*app.state);
    const server::VoiceMode mode = prefs_snapshot(*app.state).voice_mode;
    const auto dir = voice_files_dir(app);
    const bool current = app.state->wake_word.with(
        [&](const std::optional<app::WakeWordInfo>& w) { return w && w->agent_name == name; });
    if (mode == server::VoiceMode::Push || !dir || current || !voice::voice_files_installed(*dir))
      break;

    std::promise<std::expected<voice::LoadedSpeechEngine, std::string>> done;
    auto result = done.get_future();
    app.runtime.spawn_blocking(
        [&done, dir = *dir, name, sha = std::string(engine_sha256(app.voice_files))] {
          try {
            done.set_value(voice::load_speech_engine(dir / "runtime", dir / "model", name, sha));
          } catch (...) {
            done.set_exception(std::current_exception());
          }
        });
    std::expected<voice::LoadedSpeechEngine, std::string> loaded;
    try {
      loaded = result.get();
    } catch (const std::exception& e) {
      log::warn(log::kApp, "voice: wake word load crashed: {}", e.what());
      set_reason(app, std::string(e.what()));
      break;
    }
    if (loaded) {
      log::info(log::kApp, "voice: wake word ready");
      if (app.voice)
        voice::send_voice_command(*app.voice, voice::command::SetWakeDetector{loaded->detector});
      app.state->wake_word.set(
          app::WakeWordInfo{name, loaded->wake.words, loaded->wake.phrase, loaded->wake.note});
      set_reason(app, std::nullopt);
      continue;
    }
    log::warn(log::kApp, "voice: wake word failed to load: {}", loaded.error());
    set_reason(app, loaded.error());
    if (++failures >= kWakeAttempts) break;
    std::this_thread::sleep_for(app.timing.wake_retry);
  }
  app.state->wake_loading.store(false);
  refresh_voice_status(app);
}

}  // namespace kelvo::shell
