#include "computer/computer.h"

#include "computer/device.h"
#include "server/api/endpoints.h"

#include "app/app.h"
#include "app/signed_in.h"
#include "base/log.h"

#include <algorithm>
#include <expected>

namespace kelvo::computer {

nlohmann::ordered_json to_json(const ActivityRecord& r) {
  return {{"id", r.id},         {"kind", r.kind},     {"detail", r.detail},
          {"reason", r.reason}, {"status", r.status}, {"at", r.at}};
}

void rearm_computer_loop(app::App& app) {
  Computer& computer = *app.computer;
  // The generation this call made: another re-arm at the same moment makes the next one, and
  // each starts the loop of its own.
  const std::uint64_t generation = computer.generation.fetch_add(1) + 1;
  computer.last_check_in.set(std::nullopt);
  const bool signed_in = app::signed_in_client(app).has_value();
  const bool access = app::prefs_snapshot(*app.state).computer_access;
  log::info(log::kComputer, "computer access: {} (signed in: {})",
            access ? "on" : "off, media control only", signed_in);
  if (!signed_in) return;
  app.runtime.spawn([&app, generation] { computer_loop(app, generation); });
}

namespace {

constexpr std::chrono::seconds kCheckInPeriod{55};
constexpr std::chrono::seconds kFirstBackoff{5};
constexpr std::chrono::seconds kLongestBackoff{30};
constexpr std::chrono::seconds kUnknownDevicePause{2};

struct LoopState {
  app::App& app;
  std::uint64_t generation;
  std::chrono::seconds backoff = kFirstBackoff;

  Computer& computer() const { return *app.computer; }
  bool current() const { return computer().generation.load() == generation; }

  void sleep(std::chrono::seconds delay) {
    Computer& c = computer();
    if (c.clock.sleep) return c.clock.sleep(delay);
    std::unique_lock lock(c.wake_mu);
    c.wake.wait_for(lock, delay, [&] { return !current(); });
  }

  void backoff_sleep() {
    sleep(backoff);
    backoff = std::min(backoff * 2, kLongestBackoff);
  }

  bool check_in_due() const {
    const auto last = computer().last_check_in.get();
    return !last || computer().clock.now() - *last >= kCheckInPeriod;
  }
};

enum class Step { NextPass, End };

// Returns the key to poll with, or what the pass does instead.
std::expected<std::string, Step> check_in(LoopState& loop) {
  auto client = app::signed_in_client(loop.app);
  if (!client) return std::unexpected(Step::End);
  auto key = ensure_device_key(loop.app);
  if (!key) {
    loop.backoff_sleep();
    return std::unexpected(Step::NextPass);
  }
  const auto info = server::check_in_device(*client, check_in_body(loop.app, *key));
  if (info) {
    log::info(log::kComputer, "checked in as {} (computer access {}, data access {})", info->name,
              info->computer_access, info->data_access);
    loop.computer().last_check_in.set(loop.computer().clock.now());
    loop.backoff = kFirstBackoff;
    return *key;
  }
  if (info.error().kind == server::ApiError::Kind::SessionExpired) {
    loop.app.sink.end_session(loop.app);
    return std::unexpected(Step::End);
  }
  log::warn(log::kComputer, "check-in failed: {}", server::user_message(info.error()));
  loop.backoff_sleep();
  return std::unexpected(Step::NextPass);
}

Step poll(LoopState& loop, const std::string& key) {
  auto client = app::signed_in_client(loop.app);
  if (!client) return Step::End;
  const auto reply = server::poll_tasks(*client, key);
  if (reply) {
    loop.backoff = kFirstBackoff;
    const TaskPass pass{loop.generation, *client, key};
    for (const server::DeviceTask& task : reply->tasks) {
      if (!loop.current()) return Step::End;
      if (loop.computer().handle_task) {
        loop.computer().handle_task(loop.app, pass, task);
      } else {
        log::warn(log::kComputer, "task {} ({}) left unhandled", task.id, task.kind);
      }
    }
    return Step::NextPass;
  }
  const server::ApiError& error = reply.error();
  if (error.kind == server::ApiError::Kind::Status && error.status == 404) {
    log::warn(log::kComputer, "the server doesn't know this computer yet; checking in again");
    loop.computer().last_check_in.set(std::nullopt);
    loop.sleep(kUnknownDevicePause);
    return Step::NextPass;
  }
  if (error.kind == server::ApiError::Kind::SessionExpired) return Step::End;
  log::warn(log::kComputer, "waiting for tasks failed: {}", server::user_message(error));
  loop.backoff_sleep();
  return Step::NextPass;
}

}  // namespace

void stop_computer_loop(Computer& computer) {
  {
    std::lock_guard lock(computer.wake_mu);
    computer.generation.fetch_add(1);
  }
  computer.wake.notify_all();
  // Dropping the waiting approval closes its channel: the wait ends at once with no answer.
  computer.pending_approval.with([](std::optional<PendingApproval>& pending) { pending.reset(); });
}

void computer_loop(app::App& app, std::uint64_t generation) {
  LoopState loop{app, generation};
  while (loop.current() && app::signed_in_client(app)) {
    std::string key;
    if (loop.check_in_due()) {
      auto checked = check_in(loop);
      if (!checked) {
        if (checked.error() == Step::End) return;
        continue;
      }
      key = std::move(*checked);
    } else {
      auto stored = ensure_device_key(app);
      if (!stored) {
        loop.backoff_sleep();
        continue;
      }
      key = std::move(*stored);
    }
    if (poll(loop, key) == Step::End) return;
  }
}

constexpr std::size_t kActivityLength = 10;

std::vector<ActivityRecord> activity_snapshot(Computer& computer) {
  return computer.activity.get();
}

void push_activity(app::App& app, ActivityRecord record) {
  app.computer->activity.with([&](std::vector<ActivityRecord>& list) {
    list.insert(list.begin(), std::move(record));
    if (list.size() > kActivityLength) list.resize(kActivityLength);
  });
  app.services.host.emit("computer-activity", nullptr);
}

void set_activity_status(Computer& computer, std::string_view task_id, std::string status) {
  computer.activity.with([&](std::vector<ActivityRecord>& list) {
    for (ActivityRecord& record : list) {
      if (record.id == task_id) {
        record.status = std::move(status);
        return;
      }
    }
  });
}

nlohmann::ordered_json waiting_request(Computer& computer) {
  return computer.pending_approval.with([](const std::optional<PendingApproval>& pending) {
    return pending ? pending->request : nlohmann::ordered_json();
  });
}

void answer_approval(app::App& app, const std::string& task_id, const std::string& token,
                     bool approved) {
  // The answer is sent while the slot's lock is held, so no newer wait can take its place first.
  app.computer->pending_approval.with([&](std::optional<PendingApproval>& pending) {
    if (!pending || pending->task_id != task_id || pending->token != token) return;
    ApprovalReply reply = std::move(pending->reply);
    pending.reset();
    reply.send(approved);
  });
}

}  // namespace kelvo::computer
