#include "voice/voice_turn.h"

#include <exception>
#include <future>
#include <system_error>

#include <fmt/format.h>

#include "app/app.h"
#include "app/signed_in.h"
#include "base/log.h"
#include "server/api/endpoints.h"
#include "server/base64.h"
#include "server/records/record_io.h"
#include "voice/frame.h"
#include "voice/listen_state.h"
#include "voice/playback.h"
#include "voice/wav.h"

namespace kelvo::voice {
namespace {

TurnEnd outcome_of(const server::VoiceTurn& reply) {
  if (reply.sleep) return TurnEnd::Sleep;
  if (reply.end_conversation) return TurnEnd::EndConversation;
  return TurnEnd::GoOn;
}

// The reply as the pages get it: every key in byte order, the audio null, plus the request id.
nlohmann::ordered_json result_payload(const server::VoiceTurn& reply,
                                      const std::string& request_id) {
  nlohmann::json value = server::write_record_value(reply);
  value["audio_b64"] = nullptr;
  value["request_id"] = request_id;
  // nlohmann::json keeps its keys sorted; the ordered form keeps that order when emitted.
  return nlohmann::ordered_json::parse(
      value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Plays the reply on the blocking pool and waits for it; whatever went wrong while playing is
// dropped.
void play_reply_and_wait(app::App& app, const std::shared_ptr<Player>& player,
                         std::uint64_t generation, std::vector<std::uint8_t> audio) {
  std::promise<void> done;
  auto ended = done.get_future();
  app.runtime.spawn_blocking([&] {
    try {
      (void)play_voice_reply(*player, audio, generation);
    } catch (...) {
    }
    done.set_value();
  });
  ended.wait();
}

}  // namespace

bool publish_voice_result(server::RequestSlot& requests, const VoiceTurn& turn,
                          const server::VoiceTurn& reply, app::App& app) {
  return server::with_current_request(requests, turn.request_id, [&] {
    (void)app::set_conversation(*app.state, reply.conversation_id);
    app.services.host.emit("voice-result", result_payload(reply, turn.request_id));
    turn.current->reply_out(turn.turn);
    emit_listen_state(app, "speaking", turn.stretch, reply.reply);
  });
}

void voice_turn_task(app::App& app, VoiceTurn turn) {
  // The turn ends however the task does, a failure inside it included.
  TurnEnding ending(turn.commands, turn.turn, TurnEnd::Failed);
  server::RequestSlot& requests = app.state->active_request;
  const auto turn_current = [&] { return turn.current->is(turn.turn); };
  const auto request_current = [&] {
    return server::is_current_request(requests, turn.request_id);
  };

  std::expected<server::VoiceTurn, std::string> result =
      std::unexpected(std::string(app::kSignInFirst));
  if (auto client = app::signed_in_client(app)) {
    const server::Prefs prefs = app::prefs_snapshot(*app.state);
    const std::vector<std::uint8_t> wav = encode_wav(turn.samples, kFrameRate);
    server::Bytes body(wav.begin(), wav.end());
    // The exchange is polled every 40 ms and dropped once the request is no longer active.
    auto answer = server::run_cancellable<server::VoiceTurn>(
        requests, turn.request_id, [&](const server::http::CancelToken& cancel) {
          return server::post_voice_turn(*client, std::move(body), turn.request_id,
                                         prefs.speak_replies, prefs.conversation_id, &cancel);
        });
    if (answer)
      result = std::move(*answer);
    else
      result = std::unexpected(app::map_api_error(app, answer.error()));
  } else {
    result = std::unexpected(std::move(client.error()));
  }

  // The voice thread has moved on: nothing more to say.
  if (!turn_current() || !request_current()) {
    ending.let_go();
    return;
  }

  if (!result) {
    if (turn_current())
      app.services.host.emit("voice-error", nlohmann::ordered_json{{"message", result.error()}});
    return;
  }

  server::VoiceTurn reply = std::move(*result);
  const TurnEnd outcome = outcome_of(reply);
  std::optional<std::string> audio_b64 = std::move(reply.audio_b64);
  reply.audio_b64.reset();
  if (!publish_voice_result(requests, turn, reply, app)) {
    ending.let_go();
    return;
  }
  // What changes the rest state is told before the audio plays.
  if (outcome == TurnEnd::EndConversation || outcome == TurnEnd::Sleep)
    turn.commands->send(command::TurnOutcome{turn.turn, outcome});

  if (!audio_b64) {
    app.timing.pause(app.timing.silent_reply);
  } else if (auto audio = server::decode_base64(*audio_b64)) {
    play_reply_and_wait(app, turn.player, turn.generation, std::move(*audio));
  }
  ending.set(outcome);
}

}  // namespace kelvo::voice
