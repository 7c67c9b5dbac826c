#include "computer/handling.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <unistd.h>

#include <fmt/format.h>

#include "app/app_state.h"
#include "computer/approval.h"
#include "computer/run_task.h"
#include "platform/fake/fake_media_control.h"
#include "shell/account.h"
#include "support/log_capture.h"
#include "support/server_app.h"

namespace kelvo::computer {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::RecordedRequest;
using testing::Reply;

enum class Answer { None, Approve, Deny, Silence };

struct Switches {
  bool computer = true;
  bool data = true;
  bool auto_checks = true;
};

struct HandlingTest : ::testing::Test {
  HandlingTest() {
    app.sign_in_to();
    app.app.computer->media = &media;
    app.app.computer->approval_timeout = 300ms;
    app.app.computer->run_tool = [this](const std::string& kind, const json& args,
                                        const std::optional<std::filesystem::path>&) {
      ++tool_runs;
      if (kind == "explodes") throw std::runtime_error("the tool blew up");
      return run_task(kind, args, std::filesystem::path("/nonexistent-home"));
    };
    app.server.otherwise([this](const RecordedRequest& r) {
      if (r.method == "POST" && r.path.starts_with("/desktop/tasks/") &&
          json::parse(r.body).value("status", "") == "running") {
        std::lock_guard lock(reply_mu);
        return running_reply;
      }
      return Reply::text("", 204);
    });
  }

  void set_switches(Switches s) {
    app::apply_prefs_update(*app.app.state,
                            server::PrefsUpdate{.computer_access = s.computer,
                                                .data_access = s.data,
                                                .auto_approve_checks = s.auto_checks});
  }

  bool waiting_for(const std::string& id) {
    return app.app.computer->pending_approval.with(
        [&](const std::optional<PendingApproval>& p) { return p && p->task_id == id; });
  }
  // The token of the request that waits (as its card has it).
  std::string waiting_token() {
    return app.app.computer->pending_approval.with(
        [&](const std::optional<PendingApproval>& p) { return p ? p->token : std::string(); });
  }
  void answer(const std::string& id, bool approved) {
    answer_approval(app.app, id, waiting_token(), approved);
  }

  // Handles `task` on a thread of its own, playing the user meanwhile.
  void handle(const server::DeviceTask& task, Answer answer,
              const std::function<void()>& while_waiting = {}) {
    const TaskPass pass{app.app.computer->generation.load(), *app::signed_in_client(app.app),
                        "key"};
    std::atomic<bool> done = false;
    std::thread worker([&] {
      handle_task(app.app, pass, task);
      done = true;
    });
    if ((answer == Answer::Approve || answer == Answer::Deny) &&
        app.wait_until([&] { return waiting_for(task.id); })) {
      if (while_waiting) while_waiting();
      this->answer(task.id, answer == Answer::Approve);
    }
    EXPECT_TRUE(app.wait_until([&] { return done.load(); }));
    worker.join();
    app.host.drain();
  }

  // The computer events in order: "approval", "activity", "task:<state>:<summary>".
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& e : app.host.events()) {
      if (e.name == "computer-approval") out.push_back("approval");
      if (e.name == "computer-activity") out.push_back("activity");
      if (e.name == "computer-task")
        out.push_back("task:" + e.payload["state"].get<std::string>() + ":" +
                      e.payload["summary"].get<std::string>());
    }
    return out;
  }
  // The reports in order, "status" or "status|error".
  std::vector<std::string> reports() const {
    std::vector<std::string> out;
    for (const auto& r : app.server.requests()) {
      if (r.method != "POST" || !r.path.starts_with("/desktop/tasks/")) continue;
      const json body = json::parse(r.body);
      std::string line = body["status"].get<std::string>();
      if (body.contains("error")) line += "|" + body["error"].get<std::string>();
      out.push_back(line);
    }
    return out;
  }
  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const ActivityRecord& r : activity_snapshot(*app.app.computer)) out.push_back(r.status);
    return out;
  }

  testing::ServerApp app;
  platform::fake::FakeMediaControl media;
  std::atomic<int> tool_runs = 0;
  std::mutex reply_mu;
  Reply running_reply = Reply::text("", 204);  // under reply_mu
};

// The tools' time limit on a clock of the test's own: it moves only when the test moves it.
class ManualLimitClock : public tools::LimitClock {
 public:
  bool wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
            std::chrono::steady_clock::duration limit,
            const std::function<bool()>& ready) override {
    const auto start = now();
    {
      std::lock_guard guard(mu_);
      waiting_mu_ = lock.mutex();
      waiting_cv_ = &cv;
      ++waits_;
    }
    cv.wait(lock, [&] {
      ++checks_;
      return ready() || now() - start >= limit;
    });
    std::lock_guard guard(mu_);
    waiting_mu_ = nullptr;
    waiting_cv_ = nullptr;
    return ready();
  }
  // Moves the clock on and wakes the wait in progress (there must be one).
  void advance(std::chrono::steady_clock::duration by) {
    std::mutex* waiting_mu = nullptr;
    std::condition_variable* waiting_cv = nullptr;
    {
      std::lock_guard guard(mu_);
      now_ += by;
      waiting_mu = waiting_mu_;
      waiting_cv = waiting_cv_;
    }
    ASSERT_NE(waiting_cv, nullptr);
    { std::lock_guard guard(*waiting_mu); }
    waiting_cv->notify_all();
  }
  int waits() {
    std::lock_guard guard(mu_);
    return waits_;
  }
  int checks() const { return checks_.load(); }

 private:
  std::chrono::steady_clock::duration now() {
    std::lock_guard guard(mu_);
    return now_;
  }
  std::mutex mu_;
  std::chrono::steady_clock::duration now_{};
  std::mutex* waiting_mu_ = nullptr;
  std::condition_variable* waiting_cv_ = nullptr;
  int waits_ = 0;
  std::atomic<int> checks_ = 0;
};

server::DeviceTask task_of(std::string kind, json args = json::object()) {
  return server::DeviceTask{"t-1", std::move(kind), std::move(args), "the agent asked", 0};
}

TEST_F(HandlingTest, EachWayLeavesItsRecordsEventsAndReports) {
  const std::string changed = "Computer permissions changed.";
  const std::string nul_refusal =
      "This task contains a NUL character, which can't be shown as it would run. Nothing was run.";
  struct Way {
    std::string name;
    server::DeviceTask task;
    Switches switches;
    Answer answer;
    bool data_off_during_wait;
    std::vector<std::string> statuses;  // newest first
    std::vector<std::string> events;
    std::vector<std::string> reports;
    int tool_runs;
  };
  const std::vector<Way> ways = {
      {"blocked by the data switch",
       task_of("read_file", {{"path", "~/a"}}),
       {true, false},
       Answer::None,
       false,
       {"blocked"},
       {"activity"},
       {"denied|This computer doesn't allow reading files."},
       0},
      {"system check without computer access",
       task_of("system_info"),
       {false, false},
       Answer::None,
       false,
       {"blocked"},
       {"activity"},
       {"denied|This computer doesn't allow reading files."},
       0},
      {"a command holding a NUL",
       task_of("run_command", {{"command", std::string("rm -rf ~\0/Downloads/old", 23)}}),
       {},
       Answer::None,
       false,
       {"blocked"},
       {"activity"},
       {"denied|" + nul_refusal},
       0},
      {"an automatic check whose reason holds a NUL",
       server::DeviceTask{"t-1", "system_info", json::object(), std::string("why\0", 4), 0},
       {true, false, true},
       Answer::None,
       false,
       {"blocked"},
       {"activity"},
       {"denied|" + nul_refusal},
       0},
      {"declined",
       task_of("list_files", {{"path", "~"}}),
       {},
       Answer::Deny,
       false,
       {"denied"},
       {"approval", "activity", "activity", "task:denied:Declined"},
       {"denied"},
       0},
      {"no answer",
       task_of("find_files", {{"pattern", "x"}}),
       {},
       Answer::Silence,
       false,
       {"timed out"},
       {"approval", "activity", "activity", "task:timeout:Timed out \u2014 no answer"},
       {"denied|The approval prompt timed out."},
       0},
      {"approved, data switched off while waiting",
       task_of("read_file", {{"path", "~/a"}}),
       {},
       Answer::Approve,
       true,
       {"blocked", "waiting"},
       {"approval", "activity", "activity"},
       {"denied|" + changed},
       0},
      {"unknown kind, approved",
       task_of("paint"),
       {true, false},
       Answer::Approve,
       false,
       {"failed"},
       {"approval", "activity", "task:running:Running\u2026", "activity",
        "task:failed:Failed \u2014 Kelvo doesn't know how to do \"paint\" on this computer."},
       {"running", "failed|Kelvo doesn't know how to do \"paint\" on this computer."},
       1},
      {"a tool that throws",
       task_of("explodes"),
       {},
       Answer::Approve,
       false,
       {"failed"},
       {"approval", "activity", "task:running:Running\u2026", "activity",
        "task:failed:Failed \u2014 The task couldn't run: the tool blew up"},
       {"running", "failed|The task couldn't run: the tool blew up"},
       1},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    app.app.computer->activity.set({});
    const std::size_t events_before = events().size();
    const std::size_t reports_before = reports().size();
    const int runs_before = tool_runs;
    set_switches(way.switches);
    handle(way.task, way.answer, [&] {
      if (way.data_off_during_wait) set_switches({true, false});
    });
    const std::vector<std::string> all_events = events(), all_reports = reports();
    const std::vector<std::string> new_events(all_events.begin() + events_before, all_events.end());
    const std::vector<std::string> new_reports(all_reports.begin() + reports_before,
                                               all_reports.end());
    EXPECT_EQ(statuses(), way.statuses);
    EXPECT_EQ(new_events, way.events);
    EXPECT_EQ(new_reports, way.reports);
    EXPECT_EQ(tool_runs - runs_before, way.tool_runs);
  }
}

TEST_F(HandlingTest, AnAutomaticSystemCheckRunsWithoutAskingAndOtherwiseWaits) {
  set_switches({true, false, true});
  handle(task_of("system_info"), Answer::None);
  EXPECT_EQ(statuses(), std::vector<std::string>{"done"});
  auto approvals = app.payloads("computer-approval");
  ASSERT_EQ(approvals.size(), 1u);
  EXPECT_TRUE(approvals[0]["deadline_ms"].is_number_integer());
  approvals[0].erase("deadline_ms");
  EXPECT_EQ(approvals[0]["token"].get<std::string>().size(), 36u);  // a random request id
  approvals[0].erase("token");
  EXPECT_EQ(
      approvals[0].dump(),
      R"({"admin":false,"auto":true,"detail":"","id":"t-1","kind":"system_info","reason":"the agent asked",)"
      R"("risky":null,"timeout_ms":110000,"title":"Check system health"})");
  EXPECT_TRUE(app.notifications.shown().empty());
  EXPECT_EQ(reports(), (std::vector<std::string>{"running", "done"}));

  // Without the automatic rule the same check asks, with a notification, like every other kind.
  set_switches({true, false, false});
  app.app.computer->activity.set({});
  handle(task_of("system_info"), Answer::Deny);
  EXPECT_EQ(statuses(), std::vector<std::string>{"denied"});
  approvals = app.payloads("computer-approval");
  ASSERT_EQ(approvals.size(), 2u);
  EXPECT_FALSE(approvals[1]["auto"].get<bool>());
  EXPECT_TRUE(app.wait_until([&] { return !app.notifications.shown().empty(); }));
  EXPECT_EQ(app.notifications.shown(),
            (std::vector<platform::fake::FakeNotifications::Shown>{
                {"Kelvo wants to use this computer", "Check system health: "}}));
  EXPECT_EQ(tool_runs.load(), 1);
}

// A view that comes up while a request waits (the main window's page still loading, the main
// view taking the sign-in view's place) has missed the event, and reads the request where it
// waits: there from the moment the event goes out, as it was sent, until the wait ends however
// it ends. An automatic check waits for nobody and leaves nothing to read.
TEST_F(HandlingTest, TheRequestThatWaitsCanBeReadFromTheMomentItIsSent) {
  set_switches({true, true, false});
  std::mutex mu;
  std::vector<std::string> read_at_send;  // under mu
  app.host.on_emit([&](const platform::fake::FakeShellHost::Event& e) {
    if (e.name != "computer-approval") return;
    std::lock_guard lock(mu);
    read_at_send.push_back(waiting_request(*app.app.computer).dump());
  });
  const auto read = [&] {
    auto answer = app.host.invoke("pending_approval", json::object());
    return answer ? std::get<nlohmann::ordered_json>(*answer).dump() : answer.error();
  };
  struct Way {
    std::string name;
    Answer answer;
    Switches switches;
  };
  const Way ways[] = {{"approved", Answer::Approve, {true, true, false}},
                      {"declined", Answer::Deny, {true, true, false}},
                      {"no answer", Answer::Silence, {true, true, false}},
                      {"an automatic check", Answer::None, {true, true, true}}};
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    set_switches(way.switches);
    {
      std::lock_guard lock(mu);
      read_at_send.clear();
    }
    std::string read_while_waiting;
    handle(task_of(way.answer == Answer::None ? "system_info" : "paint"), way.answer,
           [&] { read_while_waiting = read(); });
    const std::string sent = app.payloads("computer-approval").back().dump();
    {
      std::lock_guard lock(mu);
      EXPECT_EQ(read_at_send, std::vector<std::string>{way.answer == Answer::None ? "null" : sent});
    }
    if (way.answer == Answer::Approve || way.answer == Answer::Deny) {
      EXPECT_EQ(read_while_waiting, sent);
    }
    EXPECT_EQ(read(), "null");
  }
  app.host.on_emit({});
}

// The notification service may take long to answer: the wait starts when the request goes to
// the pages and ends at the deadline it carries, whatever the notification does meanwhile.
TEST_F(HandlingTest, ASlowNotificationNeitherDelaysNorShortensTheWait) {
  using namespace std::chrono;
  const auto unix_ms = [] {
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  };
  set_switches({});
  app.notifications.hold();
  const TaskPass pass{app.app.computer->generation.load(), *app::signed_in_client(app.app), "key"};
  const std::int64_t before = unix_ms();
  std::atomic<bool> done = false;
  std::atomic<std::int64_t> ended = 0;
  std::thread worker([&] {
    handle_task(app.app, pass, task_of("paint"));
    ended = unix_ms();
    done = true;
  });
  const bool over_while_held = app.wait_until([&] { return done.load(); });
  const int asked = app.notifications.calls();
  app.notifications.release();
  worker.join();
  app.host.drain();
  EXPECT_TRUE(over_while_held);
  EXPECT_EQ(asked, 1);
  const auto approvals = app.payloads("computer-approval");
  ASSERT_EQ(approvals.size(), 1u);
  const std::int64_t deadline = approvals[0]["deadline_ms"].get<std::int64_t>();
  EXPECT_GE(deadline, before + 300);
  EXPECT_GE(ended.load(), deadline);
  EXPECT_EQ(events().back(), "task:timeout:Timed out \u2014 no answer");
  EXPECT_TRUE(app.wait_until([&] { return app.notifications.shown().size() == 1; }));
}

TEST_F(HandlingTest, TheRunningReportDecidesWhetherTheToolRuns) {
  struct Case {
    Reply reply;
    std::vector<std::string> statuses;
    std::vector<std::string> reports;
    int tool_runs;
    std::string last_event;
  };
  const std::string unknown = "Kelvo doesn't know how to do \"paint\" on this computer.";
  const std::vector<Case> cases = {
      {Reply::json(R"({"detail":"gone"})", 410),
       {"cancelled"},
       {"running"},
       0,
       "task:failed:This task is no longer active. Nothing was run."},
      {Reply::json(R"({"detail":"already running"})", 409),
       {"failed"},
       {"running", "failed|" + unknown},
       1,
       "task:failed:Failed \u2014 " + unknown},
  };
  set_switches({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last_event);
    {
      std::lock_guard lock(reply_mu);
      running_reply = c.reply;
    }
    const std::size_t reports_before = reports().size();
    const int runs_before = tool_runs;
    app.app.computer->activity.set({});
    handle(task_of("paint"), Answer::Approve);
    const std::vector<std::string> all = reports();
    EXPECT_EQ(std::vector<std::string>(all.begin() + reports_before, all.end()), c.reports);
    EXPECT_EQ(statuses(), c.statuses);
    EXPECT_EQ(tool_runs - runs_before, c.tool_runs);
    EXPECT_EQ(events().back(), c.last_event);
  }
}

TEST_F(HandlingTest, MediaTasksNeedNoSwitchAndTouchNeitherListNorPages) {
  set_switches({false, false, false});
  handle(task_of("media", {{"action", "next"}}), Answer::None);
  handle(task_of("media", {{"action", "next"}, {"uri", "spotify:"}}), Answer::None);
  media.fail_with("no media player is running");
  handle(task_of("media", {{"action", "mute"}}), Answer::None);
  EXPECT_EQ(reports(),
            (std::vector<std::string>{
                "done", "denied|Unexpected media task arguments.",
                "failed|The desktop didn't accept the media key: no media player is running"}));
  EXPECT_EQ(media.presses(),
            (std::vector<platform::fake::FakeMediaControl::Press>{{platform::MediaKey::Next, 1}}));
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(statuses().empty());
}

// Approve and deny arrive together from two threads: exactly one of them decides, and the
// task ends the way that one says.
TEST_F(HandlingTest, ApproveAndDenyRaceAndOneWins) {
  set_switches({});
  app.app.computer->approval_timeout = 20s;
  const std::string failed = "failed|Kelvo doesn't know how to do \"paint\" on this computer.";
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const std::size_t reports_before = reports().size();
    app.app.computer->activity.set({});
    const server::DeviceTask task{"race-" + std::to_string(round), "paint", json::object(), "", 0};
    const TaskPass pass{app.app.computer->generation.load(), *app::signed_in_client(app.app),
                        "key"};
    std::atomic<bool> done = false, go = false;
    std::thread worker([&] {
      handle_task(app.app, pass, task);
      done = true;
    });
    ASSERT_TRUE(app.wait_until([&] { return waiting_for(task.id); }));
    const std::string token = waiting_token();
    auto answer = [&](bool approved) {
      while (!go.load()) std::this_thread::yield();
      answer_approval(app.app, task.id, token, approved);
    };
    std::thread approve(answer, true), deny(answer, false);
    go = true;
    approve.join();
    deny.join();
    ASSERT_TRUE(app.wait_until([&] { return done.load(); }));
    worker.join();
    const std::vector<std::string> all = reports();
    const std::vector<std::string> got(all.begin() + reports_before, all.end());
    if (statuses() == std::vector<std::string>{"denied"}) {
      EXPECT_EQ(got, std::vector<std::string>{"denied"});
    } else {
      EXPECT_EQ(statuses(), std::vector<std::string>{"failed"});
      EXPECT_EQ(got, (std::vector<std::string>{"running", failed}));
    }
    EXPECT_FALSE(waiting_for(task.id));
  }
}

// Two loops overlap after a re-arm: the newer task's wait replaces the older one, which ends at
// once without an answer and leaves the newer entry in the slot.
TEST_F(HandlingTest, ANewerWaitReplacesTheOlderAndKeepsItsSlot) {
  set_switches({});
  const TaskPass pass{app.app.computer->generation.load(), *app::signed_in_client(app.app), "key"};
  app.app.computer->approval_timeout = 20s;
  std::atomic<bool> older_done = false, newer_done = false;
  std::thread older([&] {
    handle_task(app.app, pass, server::DeviceTask{"older", "paint", json::object(), "", 0});
    older_done = true;
  });
  ASSERT_TRUE(app.wait_until([&] { return waiting_for("older"); }));
  std::thread newer([&] {
    handle_task(app.app, pass, server::DeviceTask{"newer", "paint", json::object(), "", 0});
    newer_done = true;
  });
  ASSERT_TRUE(app.wait_until([&] { return older_done.load(); }));
  older.join();
  EXPECT_TRUE(waiting_for("newer"));
  EXPECT_FALSE(newer_done.load());
  answer("older", true);  // nothing waits for it any more
  EXPECT_TRUE(waiting_for("newer"));
  answer("newer", true);
  ASSERT_TRUE(app.wait_until([&] { return newer_done.load(); }));
  newer.join();
  EXPECT_EQ(reports(), (std::vector<std::string>{
                           "denied|The approval prompt timed out.", "running",
                           "failed|Kelvo doesn't know how to do \"paint\" on this computer."}));
}

// An answer names the request it answers by the token of the request's card. The server may
// hand out one task id again (a re-arm starts a newer loop that polls the same tasks): an answer
// from the card of the request that was replaced, whether it comes while the older request still
// waits or after it ended, does nothing, and only the open request's own card answers it.
TEST_F(HandlingTest, AnAnswerCountsOnlyForTheRequestWhoseCardItCameFrom) {
  set_switches({});
  struct Way {
    std::string name;
    bool older_times_out;  // the older request ends before the newer one arrives
  };
  const Way ways[] = {{"the newer request takes the older one's place", false},
                      {"the older request timed out, then the same id came again", true}};
  const TaskPass pass{app.app.computer->generation.load(), *app::signed_in_client(app.app), "key"};
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    const std::size_t approvals_before = app.payloads("computer-approval").size();
    const std::size_t reports_before = reports().size();
    const int runs_before = tool_runs;
    app.app.computer->approval_timeout = way.older_times_out ? 300ms : 20s;
    const server::DeviceTask older{"again", "paint", json{{"colour", "blue"}}, "", 0};
    const server::DeviceTask newer{"again", "paint", json{{"colour", "red"}}, "", 0};
    std::atomic<bool> older_done = false, newer_done = false;
    std::thread first([&] {
      handle_task(app.app, pass, older);
      older_done = true;
    });
    if (way.older_times_out) {
      ASSERT_TRUE(app.wait_until([&] { return older_done.load(); }));
    } else {
      ASSERT_TRUE(app.wait_until([&] { return waiting_for("again"); }));
    }
    app.app.computer->approval_timeout = 20s;
    std::thread second([&] {
      handle_task(app.app, pass, newer);
      newer_done = true;
    });
    ASSERT_TRUE(app.wait_until([&] { return older_done.load(); }));
    first.join();
    ASSERT_TRUE(app.wait_until([&] {
      return app.payloads("computer-approval").size() == approvals_before + 2 &&
             waiting_for("again");
    }));
    const auto cards = app.payloads("computer-approval");
    const std::string older_token = cards[approvals_before].value("token", "");
    const std::string newer_token = cards[approvals_before + 1].value("token", "");
    EXPECT_NE(older_token, newer_token);

    // The older card's answers, in either form, leave the newer request waiting.
    ASSERT_TRUE(app.host.invoke("approve_task", json{{"id", "again"}, {"token", older_token}}));
    ASSERT_TRUE(app.host.invoke("deny_task", json{{"id", "again"}, {"token", older_token}}));
    EXPECT_TRUE(waiting_for("again"));
    EXPECT_FALSE(newer_done.load());
    // Its own card's answer, with another task's id, is no answer either.
    ASSERT_TRUE(app.host.invoke("approve_task", json{{"id", "other"}, {"token", newer_token}}));
    EXPECT_TRUE(waiting_for("again"));

    ASSERT_TRUE(app.host.invoke("deny_task", json{{"id", "again"}, {"token", newer_token}}));
    ASSERT_TRUE(app.wait_until([&] { return newer_done.load(); }));
    second.join();
    const std::vector<std::string> all = reports();
    EXPECT_EQ(std::vector<std::string>(all.begin() + reports_before, all.end()),
              (std::vector<std::string>{"denied|The approval prompt timed out.", "denied"}));
    EXPECT_EQ(tool_runs - runs_before, 0);
  }
}

// A tool blocked in a system call (a read that nothing answers, as on a hung network folder)
// still ends at its time limit: the task fails with the time-out, its record and the prompt get
// their final state, and the thread left in the call ends when the call returns.
TEST_F(HandlingTest, AToolBlockedInASystemCallEndsAtItsTimeLimit) {
  set_switches({});
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::atomic<int> entered = 0;
  app.app.computer->run_tool = [&](const std::string&, const json&,
                                   const std::optional<std::filesystem::path>&) {
    ++entered;
    char byte = 0;
    const ssize_t n = ::read(ends[0], &byte, 1);  // blocks until the test closes the other end
    TaskOutcome late;
    late.output = fmt::format("read {}", n);
    late.ok = true;
    return late;
  };
  ManualLimitClock clock;
  app.app.computer->tool_limit.clock = &clock;
  const auto limit = app.app.computer->tool_limit.limit;
  const TaskPass pass{app.app.computer->generation.load(), *app::signed_in_client(app.app), "key"};
  std::atomic<bool> done = false;
  std::thread worker([&] {
    handle_task(app.app, pass, task_of("read_file", {{"path", "~/on-the-network/notes.txt"}}));
    done = true;
  });
  const auto release = [&] {
    if (ends[1] >= 0) ::close(std::exchange(ends[1], -1));
  };
  ASSERT_TRUE(app.wait_until([&] { return waiting_for("t-1"); }));
  answer("t-1", true);
  if (!app.wait_until([&] { return clock.waits() == 1 && entered == 1; })) {
    release();  // no limit measured the tool's wait: let the tool end
    worker.join();
    FAIL() << "the tool's wait is not under its time limit";
  }

  // Short of the limit the wait goes on: the clock's move woke it, and it waited again.
  const int checks = clock.checks();
  clock.advance(limit - 1s);
  ASSERT_TRUE(app.wait_until([&] { return clock.checks() > checks; }));
  EXPECT_FALSE(done.load());
  clock.advance(1s);
  ASSERT_TRUE(app.wait_until([&] { return done.load(); }));
  worker.join();
  app.host.drain();

  const std::string timed_out =
      fmt::format("Timed out after {}s; the system did not answer in time.", limit.count());
  EXPECT_EQ(statuses(), std::vector<std::string>{"failed"});
  EXPECT_EQ(events().back(), "task:failed:Failed \u2014 " + timed_out);
  EXPECT_EQ(reports(), (std::vector<std::string>{"running", "failed|" + timed_out}));
  EXPECT_EQ(app.app.computer->tool_limit.running->load(), 1u);
  release();
  EXPECT_TRUE(app.wait_until([&] { return app.app.computer->tool_limit.running->load() == 0; }));
  ::close(ends[0]);
}

}  // namespace
}  // namespace kelvo::computer
