#pragma once
// What the voice side is doing, told to the pages (`listen-state`) and shown by the overlay
// window, which sits centred near the bottom of the primary monitor while the voice side is
// not idle. Callable from any thread: window work is posted to the main thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell_host.h"

namespace kelvo::app {
struct App;
}

namespace kelvo::voice {

inline constexpr std::string_view kOverlayLabel = "overlay";

// Emits `listen-state` {detail, state, stretch}; `state` is "idle", "listening", "thinking" or
// "speaking", `stretch` the voice loop's stretch it belongs to, which the overlay's stop names.
void emit_listen_state(app::App& app, std::string_view state, std::uint64_t stretch,
                       std::optional<std::string> detail = std::nullopt);
// Places the overlay on the primary monitor (anew each time) and shows it.
void show_overlay(app::App& app);
void hide_overlay(app::App& app);

struct OverlayPosition {
  int x = 0;
  int y = 0;
  bool operator==(const OverlayPosition&) const = default;
};
// Centred horizontally, its bottom edge 96 pixels times the scale above the monitor's bottom.
OverlayPosition overlay_position(const platform::MonitorGeometry& monitor,
                                 const platform::WindowSize& overlay);
// On the main thread: the placement and showing that show_overlay posts.
void place_and_show_overlay(platform::ShellHost& host);

}  // namespace kelvo::voice
