#include "voice/listen_state.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "app/app.h"

namespace kelvo::voice {
namespace {

// Drops the fraction; beyond the 32-bit range gives the nearest limit, not a number gives 0.
std::int32_t saturating_i32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

}  // namespace

void emit_listen_state(app::App& app, std::string_view state, std::uint64_t stretch,
                       std::optional<std::string> detail) {
  nlohmann::ordered_json payload;
  payload["detail"] = detail ? nlohmann::ordered_json(*detail) : nlohmann::ordered_json(nullptr);
  payload["state"] = state;
  payload["stretch"] = stretch;
  app.services.host.emit("listen-state", payload);
}

OverlayPosition overlay_position(const platform::MonitorGeometry& monitor,
                                 const platform::WindowSize& overlay) {
  const std::int32_t margin = saturating_i32(monitor.scale * 96.0);
  return {monitor.x + (monitor.width - overlay.width) / 2,
          monitor.y + monitor.height - (margin + overlay.height)};
}

void place_and_show_overlay(platform::ShellHost& host) {
  if (!host.has_window(kOverlayLabel)) return;
  // A monitor or size that cannot be read leaves the overlay where it was.
  if (auto monitor = host.primary_monitor())
    if (auto size = host.window_outer_size(kOverlayLabel)) {
      const auto at = overlay_position(*monitor, *size);
      (void)host.move_window(kOverlayLabel, at.x, at.y);
    }
  (void)host.show_window(kOverlayLabel);
}

void show_overlay(app::App& app) {
  platform::ShellHost& host = app.services.host;
  host.post_to_main([&host] { place_and_show_overlay(host); });
}

void hide_overlay(app::App& app) {
  platform::ShellHost& host = app.services.host;
  host.post_to_main([&host] {
    if (host.has_window(kOverlayLabel)) (void)host.hide_window(kOverlayLabel);
  });
}

}  // namespace kelvo::voice
