#include "support/tray_fixture.h"

#include <unistd.h>

#include <fmt/format.h>
#include <atomic>

namespace kelvo::testing {
namespace {

std::filesystem::path fresh_dir() {
  static std::atomic<int> counter{0};
  auto dir = std::filesystem::temp_directory_path() /
             fmt::format("kelvo-tray-{}-{}", getpid(), counter.fetch_add(1));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace

platform::Image solid_picture(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  platform::Image image{64, 64, {}};
  for (int i = 0; i < 64 * 64; ++i) image.rgba.insert(image.rgba.end(), {r, g, b, 255});
  return image;
}

context::AppContext tray_test_context(bool with_icon) {
  context::AppContext context;
  for (const char* label : {"main", "overlay", "splash"}) {
    context::WindowDefinition def;
    def.label = label;
    def.visible = true;
    context.windows.push_back(def);
  }
  if (with_icon) context.default_window_icon = solid_picture(10, 20, 30);
  return context;
}

TrayFixture::TrayFixture(bool built, std::vector<std::string> args)
    : dir(fresh_dir()),
      folders(dir / "data", dir / "logs"),
      context(tray_test_context()),
      app(shell::Services{host, credentials, folders, tray, shortcuts, autostart}, runtime,
          std::move(args)) {
  app.context = &context;
  if (!built) return;
  std::filesystem::create_directories(dir / "data");
  app.state =
      std::make_unique<shell::AppState>(dir / "data" / "state.json", std::nullopt, server::Prefs{});
  app.voice =
      voice::Voice{std::make_shared<voice::CommandChannel>(), std::make_shared<voice::Player>(),
                   std::make_shared<std::atomic<bool>>(true)};
}

TrayFixture::~TrayFixture() {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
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
