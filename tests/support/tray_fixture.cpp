#include "support/tray_fixture.h"

#include <atomic>

namespace kelvo::testing {

platform::Image solid_picture(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  platform::Image image{64, 64, {}};
  for (int i = 0; i < 64 * 64; ++i) image.rgba.insert(image.rgba.end(), {r, g, b, 255});
  return image;
}

context::AppContext tray_test_context(bool with_icon) {
  context::AppContext context;
  for (const char* label : {"main", "overlay", "splash"}) {
    platform::WindowDefinition def;
    def.label = label;
    def.visible = true;
    context.windows.push_back(def);
  }
  if (with_icon) context.default_window_icon = solid_picture(10, 20, 30);
  return context;
}

TrayFixture::TrayFixture(bool built, std::vector<std::string> args)
    : TestApp({.args = std::move(args)}) {
  context = tray_test_context();
  if (!built) return;
  std::filesystem::create_directories(data_dir());
  app.state =
      std::make_unique<app::AppState>(data_dir() / "state.json", std::nullopt, server::Prefs{});
  app.meetings = std::make_unique<voice::Meetings>();
  app.voice =
      app::Voice{std::make_shared<voice::CommandChannel>(), std::make_shared<voice::Player>(),
                 std::make_shared<std::atomic<bool>>(true)};
}

void TrayFixture::sign_in() {
  app.state->current_session.set(server::Session{"https://agent.example", "token"});
}

std::vector<voice::VoiceCommand> TrayFixture::voice_commands() {
  std::vector<voice::VoiceCommand> out;
  while (auto c = app.voice->commands->try_receive()) out.push_back(std::move(*c));
  return out;
}

}  // namespace kelvo::testing
