#pragma once
// Briefs and news: the poll every 300 s behind the brief cursor, the desktop notification of a
// batch, the `brief` event, the five latest items, and the announcement of one news item.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/rfc3339.h"
#include "server/records/notice.h"

namespace kelvo::app {
struct App;
}

namespace kelvo::shell {

inline constexpr std::size_t kRecentBriefs = 5;

struct BriefNotification {
  std::string title;
  std::string body;
  bool operator==(const BriefNotification&) const = default;
};

struct BriefDigest {
  std::optional<BriefNotification> notification;
  std::optional<server::Notice> announcement;
  std::optional<server::Notice> brief;  // the payload of the `brief` event
};

struct NewNotices {
  std::vector<server::Notice> notices;  // oldest first
  std::optional<std::string> cursor;    // the newest `at` in cursor form, when any are new
};

// The instant of `last_seen` when it reads as RFC 3339, else now; in cursor form.
std::string brief_cursor(const std::optional<std::string>& last_seen, base::Instant now);
// The items dated strictly after the cursor, oldest first (equal instants keep their order).
NewNotices new_notices(std::vector<server::Notice> items, std::string_view cursor);
// (recent: at most 1800 whole seconds old or in the future, older), each in input order.
std::pair<std::vector<server::Notice>, std::vector<server::Notice>> split_by_age(
    const std::vector<server::Notice>& notices, base::Instant now);
BriefDigest summarize_briefs(const std::vector<server::Notice>& notices, base::Instant now,
                             std::int64_t uptime_s, bool voice_free);
// At most 160 characters (Unicode scalar values), else the first 160 and "…".
std::string clip_text(std::string_view text);
// The speakable news item of greatest impact; the newest of equals.
std::optional<server::Notice> pick_announcement(const std::vector<server::Notice>& recent);

// One poll; every failure is handled inside.
void poll_notifications(app::App& app);
// Polls now, then again each period after the poll has ended. Returns at once.
void start_briefs_loop(app::App& app);
// Has the server announce the item and passes its speech to the voice thread.
void announce_news(app::App& app, const server::Notice& notice);

}  // namespace kelvo::shell
