#include "shell/native_presence.h"

#include <array>
#include <atomic>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "app/app.h"
#include "context/png.h"
#include "shell/tray.h"

namespace kelvo::shell {
namespace {

constexpr std::array<std::string_view, 12> kLabels = {"Ready when you are",
                                                      "Listening",
                                                      "Thinking",
                                                      "Working",
                                                      "Researching",
                                                      "Building",
                                                      "Writing",
                                                      "Waiting for your approval",
                                                      "Speaking",
                                                      "All done",
                                                      "Something needs attention",
                                                      "Standing by"};

constexpr size_t kFrameBytes = kFrameSize * kFrameSize * 4;

}  // namespace

std::string_view presence_label(app::CharacterState state) {
  return kLabels[static_cast<size_t>(state)];
}

std::string presence_tooltip(app::CharacterState state) {
  return fmt::format("Kelvo \u00b7 {}", presence_label(state));
}

bool record_presence(app::NativePresence& presence, app::CharacterState state,
                     bool reduced_motion) {
  std::function<void()> wake;
  {
    std::lock_guard lock(presence.mu);
    if (presence.state == state && presence.reduced_motion == reduced_motion) return false;
    if (presence.state != state) wake = presence.on_state_change;
    presence.state = state;
    presence.reduced_motion = reduced_motion;
    presence.changed = std::chrono::steady_clock::now();
  }
  if (wake) wake();
  return true;
}

std::expected<std::vector<platform::Image>, std::string> slice_sprite_sheet(
    const platform::Image& sheet) {
  constexpr int kWidth = kFrameSize * kSheetColumns, kHeight = kFrameSize * kSheetRows;
  if (sheet.width != kWidth || sheet.height != kHeight ||
      sheet.rgba.size() != static_cast<size_t>(kWidth) * kHeight * 4)
    return std::unexpected(fmt::format("the sprite sheet is {} x {}, not {} x {}", sheet.width,
                                       sheet.height, kWidth, kHeight));
  constexpr size_t kStride = kWidth * 4;              // 2,048 bytes
  constexpr size_t kLine = kFrameSize * 4;            // 256 bytes
  constexpr size_t kRowBytes = kStride * kFrameSize;  // 131,072 bytes
  std::vector<platform::Image> frames;
  frames.reserve(kSheetRows * kSheetColumns);
  for (int row = 0; row < kSheetRows; ++row) {
    for (int col = 0; col < kSheetColumns; ++col) {
      platform::Image frame{kFrameSize, kFrameSize, std::vector<std::uint8_t>(kFrameBytes)};
      const size_t start = row * kRowBytes + col * kLine;
      for (int line = 0; line < kFrameSize; ++line)
        std::memcpy(frame.rgba.data() + line * kLine, sheet.rgba.data() + start + line * kStride,
                    kLine);
      frames.push_back(std::move(frame));
    }
  }
  return frames;
}

PresenceLoop::PresenceLoop(app::App& app, std::vector<platform::Image> frames)
    : app_(app), frames_(std::move(frames)) {}

void PresenceLoop::pass() {
  std::lock_guard pass_lock(mu_);
  app::CharacterState state;
  {
    std::lock_guard lock(app_.presence.mu);
    state = app_.presence.state;
  }
  const auto index = static_cast<std::uint8_t>(state);
  if (index == last_drawn_) return;
  if (auto icon = app_.services.tray.icon(kTrayIconId)) {
    const size_t frame = static_cast<size_t>(index) * kSheetColumns;
    if (frame < frames_.size()) icon->set_picture(frames_[frame]);
    icon->set_tooltip(presence_tooltip(state));
  }
  last_drawn_ = index;
}

std::expected<void, std::string> start_native_presence(app::App& app) {
  return start_native_presence(app,
                               [&app](std::chrono::milliseconds delay, std::function<void()> fn) {
                                 app.runtime.after(delay, std::move(fn));
                               });
}

std::expected<void, std::string> start_native_presence(app::App& app, const After& after) {
  auto sheet = context::decode_png(presence_sheet_png());
  if (!sheet) return std::unexpected("couldn't read the sprite sheet: " + sheet.error());
  auto frames = slice_sprite_sheet(*sheet);
  if (!frames) return std::unexpected(frames.error());
  auto loop = std::make_shared<PresenceLoop>(app, std::move(*frames));
  // One pass pending at most: the flag drops before the pass reads the state, so a change
  // during a pass gets a pass of its own.
  auto pending = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(app.presence.mu);
    app.presence.on_state_change = [after, loop, pending] {
      if (pending->exchange(true)) return;
      after(kPresencePeriod, [loop, pending] {
        pending->store(false);
        loop->pass();
      });
    };
  }
  after(std::chrono::milliseconds(0), [loop] { loop->pass(); });
  return {};
}

}  // namespace kelvo::shell
