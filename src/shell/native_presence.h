#pragma once
// The assistant's presence in the tray: the main page reports its state, and a loop draws the
// state's picture into the tray icon with its label in the tooltip.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "app/character_state.h"
#include "platform/shell_host.h"

namespace kelvo::app {
struct App;
struct NativePresence;
}  // namespace kelvo::app

namespace kelvo::shell {

inline constexpr int kFrameSize = 64;
inline constexpr int kSheetColumns = 8;
inline constexpr int kSheetRows = 12;
inline constexpr std::chrono::milliseconds kPresencePeriod{250};

// "Ready when you are", "Listening", ... in state order.
std::string_view presence_label(app::CharacterState state);
// "Kelvo · {label}"
std::string presence_tooltip(app::CharacterState state);

// Stores the page's report; changes `changed` only when something differs. True on a change.
// A changed state wakes the tray drawing (`on_state_change`).
bool record_presence(app::NativePresence& presence, app::CharacterState state, bool reduced_motion);

// The embedded sprite sheet (PNG, 512 x 768, 12 rows of 8 frames of 64 x 64).
std::span<const std::uint8_t> presence_sheet_png();
// Cuts the sheet into its 96 frames, row by row.
std::expected<std::vector<platform::Image>, std::string> slice_sprite_sheet(
    const platform::Image& sheet);

// A drawing pass: draws the state's first frame and tooltip into the tray icon `kelvo` when
// the state differs from the last drawn one.
class PresenceLoop {
 public:
  PresenceLoop(app::App& app, std::vector<platform::Image> frames);
  void pass();

 private:
  app::App& app_;
  std::vector<platform::Image> frames_;
  std::mutex mu_;                  // one pass at a time
  std::uint8_t last_drawn_ = 255;  // none yet
};

// Runs `fn` once, after `delay`.
using After = std::function<void(std::chrono::milliseconds delay, std::function<void()> fn)>;

// Decodes and cuts the embedded sheet, then draws at once and again one period after each
// change of the state (on the runtime unless `after` is given); changes within that period
// are drawn together, so a change undone within it is never drawn. Nothing runs while the
// state rests. A sheet that doesn't decode is the error.
std::expected<void, std::string> start_native_presence(app::App& app);
std::expected<void, std::string> start_native_presence(app::App& app, const After& after);

}  // namespace kelvo::shell
