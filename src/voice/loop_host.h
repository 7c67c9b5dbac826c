#pragma once
// Everything the voice loop does outside itself: the clock, events and the overlay, the rest
// state and the microphone problem of the voice status, the request registry, and the threads
// of turns, spoken news and the earcon. The application gives the real one (voice.h); tests
// record each call. Each call returns at once.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/voice_status.h"
#include "voice/command_channel.h"
#include "voice/current_turn.h"
#include "voice/player.h"
#include "voice/voice_turn.h"

namespace kelvo::voice {

using app::RestState;
using Clock = std::chrono::steady_clock;

class LoopHost {
 public:
  virtual ~LoopHost() = default;
  virtual Clock::time_point now() = 0;
  // Asks in the background whether the system default input still is the open device
  // `device_name` and returns at once; `answer` gets, once and on any thread, "the default
  // microphone is now {name}" when it is another one, none otherwise.
  virtual void check_default_mic(const std::string& device_name,
                                 std::function<void(std::optional<std::string>)> answer) = 0;
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
  // `stretch`: the number of the stretch the state belongs to.
  virtual void emit_listen_state(std::string_view state, std::uint64_t stretch) = 0;
  virtual void show_overlay() = 0;
  virtual void hide_overlay() = 0;
  // Mirrors a changed rest state into the application (its state, the tray, the voice status).
  virtual void set_rest_state(RestState rest) = 0;
  virtual void set_mic_problem(std::optional<std::string> text) = 0;
  virtual void cancel_active_request() = 0;
  virtual void cancel_request_in_background(std::string id) = 0;
  virtual std::string new_request_id() = 0;
  // Makes `id` the active request; gives the id it replaced.
  virtual std::optional<std::string> begin_request(const std::string& id) = 0;
  virtual bool finish_request(const std::string& id) = 0;
  // True when `id` is no longer the active request and the current turn's reply is not out
  // (`turn.speaking()` still false), decided in one hold of the registry's lock, under which
  // replies are published.
  virtual bool turn_replaced(const std::string& id, const CurrentTurn& turn) = 0;
  // Starts the voice turn as a task, not awaited; the task reports PlaybackDone for it.
  virtual void start_turn(VoiceTurn turn) = 0;
  // Plays spoken news on a thread of its own, which reports PlaybackDone for `turn`; the
  // system's text when the thread could not be started.
  virtual std::expected<void, std::string> start_news(std::shared_ptr<CommandChannel> commands,
                                                      std::vector<std::uint8_t> audio,
                                                      std::shared_ptr<Player> player,
                                                      std::uint64_t turn) = 0;
  virtual void play_earcon(const std::shared_ptr<Player>& player) = 0;
};

}  // namespace kelvo::voice
