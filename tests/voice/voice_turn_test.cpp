// One voice turn against the loopback agent server, on the fake audio output.
#include "voice/voice_turn.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/app_state.h"
#include "support/mp3_fixture.h"
#include "support/server_app.h"

namespace kelvo::voice {
namespace {

using nlohmann::json;
using testing::Reply;

struct VoiceTurnTest : ::testing::Test {
  VoiceTurnTest() {
    t.sign_in_to();
    t.app.timing.silent_reply = std::chrono::milliseconds(300);
  }

  // Starts a turn as the voice thread does: a new active request, the next turn number and a
  // claim on the player, in stretch 7 of the loop.
  VoiceTurn start() {
    const std::string id = "req-" + std::to_string(current->number() + 1);
    (void)server::begin_request(t.app.state->active_request, id);
    VoiceTurn turn{commands,
                   std::vector<std::int16_t>(1600, 100),
                   id,
                   current,
                   current->begin_thinking(),
                   t.app.voice->player,
                   claim_player(*t.app.voice->player),
                   7};
    return turn;
  }
  std::future<void> run(VoiceTurn turn) {
    return std::async(std::launch::async, [this, turn] { voice_turn_task(t.app, turn); });
  }
  std::vector<VoiceCommand> sent() {
    std::vector<VoiceCommand> out;
    while (auto c = commands->try_receive()) out.push_back(std::move(*c));
    return out;
  }
  static json reply_json(std::optional<std::string> audio, bool end = false, bool sleep = false) {
    json j = {
        {"transcript", "what time is it"}, {"reply", "It is noon."}, {"conversation_id", "conv-9"},
        {"end_conversation", end},         {"sleep", sleep},         {"extra", 1}};
    j["audio_b64"] = audio ? json(*audio) : json(nullptr);
    return j;
  }

  testing::ServerApp t;
  std::shared_ptr<CommandChannel> commands = std::make_shared<CommandChannel>();
  std::shared_ptr<CurrentTurn> current = std::make_shared<CurrentTurn>();
};

TEST_F(VoiceTurnTest, AReplyIsShownStoredAndPlayed) {
  const std::string speech = testing::speech_mp3("It is noon.");
  ASSERT_FALSE(speech.empty());
  t.server.on("POST", "/voice/turn",
              Reply::json(reply_json(testing::to_base64(speech), true, true).dump()));
  auto turn = start();
  auto task = run(turn);
  auto sink = t.audio->wait_for_sink(1);
  ASSERT_TRUE(sink);
  // The decoded reply goes into the sink a moment after the output made it.
  for (int i = 0; i < 500 && sink->samples() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(sink->samples(), 0u);
  // TurnOutcome comes before the audio has played.
  auto early = sent();
  ASSERT_EQ(early.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<command::TurnOutcome>(early[0]));
  EXPECT_EQ(std::get<command::TurnOutcome>(early[0]).outcome, TurnEnd::Sleep);
  sink->finish();
  task.get();
  auto done = sent();
  ASSERT_EQ(done.size(), 1u);
  const auto& d = std::get<command::PlaybackDone>(done[0]);
  EXPECT_EQ(d.turn, turn.turn);
  EXPECT_EQ(d.outcome, TurnEnd::Sleep);
  EXPECT_TRUE(current->speaking());

  t.host.drain();
  auto results = t.payloads("voice-result");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(
      results[0].dump(),
      R"({"audio_b64":null,"conversation_id":"conv-9","end_conversation":true,"pending_action":null,)"
      R"("reply":"It is noon.","request_id":")" +
          turn.request_id + R"(","sleep":true,"transcript":"what time is it"})");
  auto listen = t.payloads("listen-state");
  ASSERT_EQ(listen.size(), 1u);
  EXPECT_EQ(listen[0].dump(), R"({"detail":"It is noon.","state":"speaking","stretch":7})");
  EXPECT_EQ(app::prefs_snapshot(*t.app.state).conversation_id, "conv-9");

  auto posted = t.requests_to("/voice/turn");
  ASSERT_EQ(posted.size(), 1u);
  ASSERT_EQ(posted[0].parts.size(), 3u);  // no conversation id was stored yet
  EXPECT_EQ(posted[0].parts[0].name, "audio");
  EXPECT_EQ(posted[0].parts[0].filename, "utterance.wav");
  EXPECT_EQ(posted[0].parts[0].content_type, "audio/wav");
  EXPECT_EQ(posted[0].parts[0].content.size(), 44u + 3200u);
  EXPECT_EQ(posted[0].parts[1].name, "request_id");
  EXPECT_EQ(posted[0].parts[1].content, turn.request_id);
  EXPECT_EQ(posted[0].parts[2].name, "speak");
  EXPECT_EQ(posted[0].parts[2].content, "true");
}

TEST_F(VoiceTurnTest, WithoutAudioTheReplyShowsAsSpokenForThePause) {
  (void)app::set_conversation(*t.app.state, std::string("conv-old"));
  json body = reply_json(std::nullopt);
  body["conversation_id"] = nullptr;
  t.server.on("POST", "/voice/turn", Reply::json(body.dump()));
  // The pause comes after the reply is shown and before the turn ends.
  std::vector<std::chrono::milliseconds> pauses;
  std::size_t results_before_pause = 0, sent_before_pause = 0;
  t.app.timing.pause = [&](std::chrono::milliseconds time) {
    pauses.push_back(time);
    t.host.drain();
    results_before_pause = t.payloads("voice-result").size();
    sent_before_pause = sent().size();
  };
  run(start()).get();
  EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{t.app.timing.silent_reply}));
  EXPECT_EQ(results_before_pause, 1u);
  EXPECT_EQ(sent_before_pause, 0u);
  auto done = sent();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(std::get<command::PlaybackDone>(done[0]).outcome, TurnEnd::GoOn);
  EXPECT_FALSE(app::prefs_snapshot(*t.app.state).conversation_id);  // null clears it
  auto posted = t.requests_to("/voice/turn");
  ASSERT_EQ(posted[0].parts.size(), 4u);
  EXPECT_EQ(posted[0].parts[3].name, "conversation_id");
  EXPECT_EQ(posted[0].parts[3].content, "conv-old");
  EXPECT_TRUE(t.audio->opened().empty());
}

TEST_F(VoiceTurnTest, AudioThatIsNotStrictBase64EndsTheTurnAtOnce) {
  // Taken for a reply without audio, the turn would end played (outcome 0) after the pause.
  t.app.timing.silent_reply = std::chrono::seconds(30);
  for (const std::string bad : {"QQ", "QQ==\n", "Q Q==",
                                "QQ=="
                                "x",
                                "-_8="}) {
    t.server.on("POST", "/voice/turn", Reply::json(reply_json(bad, true).dump()));
    run(start()).get();
    auto got = sent();
    ASSERT_EQ(got.size(), 2u) << bad;
    EXPECT_TRUE(std::holds_alternative<command::TurnOutcome>(got[0]));
    EXPECT_EQ(std::get<command::PlaybackDone>(got[1]).outcome, TurnEnd::EndConversation);
  }
  EXPECT_TRUE(t.audio->opened().empty());
}

// A turn whose task breaks on its way still ends: the voice thread hears `PlaybackDone`.
TEST_F(VoiceTurnTest, ATurnThatBreaksInsideStillEnds) {
  t.server.on("POST", "/voice/turn", Reply::json(reply_json(std::nullopt).dump()));
  t.app.timing.pause = [](std::chrono::milliseconds) { throw std::runtime_error("broke"); };
  auto turn = start();
  t.runtime.spawn([this, turn] { voice_turn_task(t.app, turn); });  // as the voice thread does
  std::optional<command::PlaybackDone> done;
  while (!done) {
    auto c = commands->receive(std::chrono::seconds(60));
    ASSERT_TRUE(c) << "the turn never ended";
    if (auto* d = std::get_if<command::PlaybackDone>(&*c)) done = *d;
  }
  EXPECT_EQ(done->turn, turn.turn);
  EXPECT_EQ(done->outcome, TurnEnd::Failed);
  t.runtime.wait_idle();
  t.host.drain();
  EXPECT_EQ(t.payloads("voice-result").size(), 1u);
}

TEST_F(VoiceTurnTest, FailuresAreShownAndEndTheTurn) {
  struct Case {
    std::optional<Reply> reply;  // none: not signed in
    bool unreachable;
    std::string message;
    bool session_ended;
  };
  const Case cases[] = {
      {std::nullopt, false, "Sign in to Kelvo first.", false},
      {Reply::json(R"({"detail":"Voice is down."})", 503), false, "Voice is down.", false},
      {Reply::json("{}", 401), false, "Your Kelvo session has ended. Please sign in again.", true},
      {Reply::json(R"({"reply":"no transcript"})"), false,
       "Can't reach Kelvo. Check your connection and try again.", false},
      {Reply::json("{}"), true, "Can't reach Kelvo. Check your connection and try again.", false},
      // More than any reply may hold: refused as it arrives.
      {Reply::json(R"({"transcript":"t","reply":")" + std::string(65 << 20, 'a') + R"("})"), false,
       "Can't reach Kelvo. Check your connection and try again.", false},
  };
  for (const auto& c : cases) {
    testing::ServerApp app;
    if (c.unreachable) {
      std::string url;
      {
        testing::AgentServer gone;
        url = gone.url();
      }
      app.app.state->current_session.set(server::Session{url, "token"});
    } else if (c.reply) {
      app.server.on("POST", "/voice/turn", *c.reply);
      app.sign_in_to();
    }
    auto commands_of = std::make_shared<CommandChannel>();
    (void)server::begin_request(app.app.state->active_request, "req");
    VoiceTurn turn{commands_of,
                   {},
                   "req",
                   current,
                   current->begin_thinking(),
                   app.app.voice->player,
                   claim_player(*app.app.voice->player)};
    voice_turn_task(app.app, turn);
    app.host.drain();
    auto errors = app.payloads("voice-error");
    ASSERT_EQ(errors.size(), 1u) << c.message;
    EXPECT_EQ(errors[0].dump(), json({{"message", c.message}}).dump());
    auto done = commands_of->try_receive();
    ASSERT_TRUE(done) << c.message;
    EXPECT_EQ(std::get<command::PlaybackDone>(*done).outcome, TurnEnd::Failed);
    EXPECT_EQ(app.payloads("session-expired").size(), c.session_ended ? 1u : 0u) << c.message;
    if (!c.reply) {
      EXPECT_TRUE(app.server.requests().empty());
    }
  }
}

TEST_F(VoiceTurnTest, AReplyForATurnOrRequestThatMovedOnIsDropped) {
  std::promise<void> release;
  auto released = release.get_future().share();
  t.server.on("POST", "/voice/turn", [released](const testing::RecordedRequest&) {
    released.wait();
    return Reply::json(reply_json(std::nullopt).dump());
  });
  // A new listen while the turn thinks: the turn number moves on, the reply comes late.
  auto late = run(start());
  ASSERT_TRUE(t.wait_until([&] { return !t.requests_to("/voice/turn").empty(); }));
  current->give_up();
  release.set_value();
  late.get();
  // The request replaced (a chat message) while the turn thinks: abandoned within a slice.
  Reply stalled = Reply::streamed({"{"});
  stalled.stall = true;
  t.server.on("POST", "/voice/turn", stalled);
  auto replaced = run(start());
  ASSERT_TRUE(t.wait_until([&] { return t.requests_to("/voice/turn").size() == 2; }));
  (void)server::begin_request(t.app.state->active_request, "chat");
  ASSERT_EQ(replaced.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(t.server.wait_for_hang_ups(1, std::chrono::seconds(30)));
  t.host.drain();
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(t.payloads("voice-result").empty());
  EXPECT_TRUE(t.payloads("voice-error").empty());
  EXPECT_FALSE(current->speaking());
}

}  // namespace
}  // namespace kelvo::voice
