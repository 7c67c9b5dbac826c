#include "shell/briefs.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "app/app.h"
#include "base/log.h"
#include "server/api/endpoints.h"
#include "shell/account.h"
#include "shell/setup.h"
#include "voice/playback.h"
#include "voice/voice.h"

namespace kelvo::shell {
namespace {

constexpr std::string_view kNewsKind = "news_alert";
constexpr std::int64_t kRecentAge = 1800;     // seconds
constexpr std::int64_t kAnnounceAfter = 120;  // seconds of uptime
constexpr std::size_t kClipChars = 160;

bool is_news(const server::Notice& n) { return n.kind == kNewsKind; }

std::string counted(std::size_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

// "3 briefs", "1 brief and 2 news items", "1 news item"; none for no older items.
std::optional<std::string> away_summary(const std::vector<server::Notice>& older) {
  if (older.empty()) return std::nullopt;
  const auto news = static_cast<std::size_t>(std::count_if(older.begin(), older.end(), is_news));
  const std::size_t briefs = older.size() - news;
  std::vector<std::string> parts;
  if (briefs) parts.push_back(counted(briefs, "brief", "briefs"));
  if (news) parts.push_back(counted(news, "news item", "news items"));
  return fmt::format("{}", fmt::join(parts, " and "));
}

base::Instant now_instant(app::App& app) {
  return std::chrono::time_point_cast<std::chrono::microseconds>(app.timing.clock());
}

void briefs_pass(app::App& app) {
  poll_notifications(app);
  app.runtime.after(app.timing.briefs_period, [&app] { briefs_pass(app); });
}

}  // namespace

std::string brief_cursor(const std::optional<std::string>& last_seen, base::Instant now) {
  std::optional<base::Instant> seen = last_seen ? base::parse_rfc3339(*last_seen) : std::nullopt;
  return base::format_rfc3339_micros(seen.value_or(now));
}

NewNotices new_notices(std::vector<server::Notice> items, std::string_view cursor) {
  NewNotices result;
  const auto since = base::parse_rfc3339(cursor);
  if (!since) return result;
  std::vector<std::pair<base::Instant, server::Notice>> kept;
  for (auto& item : items) {
    const auto at = base::parse_rfc3339(item.at);
    if (at && *at > *since) kept.emplace_back(*at, std::move(item));
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [at, item] : kept) result.notices.push_back(std::move(item));
  if (!kept.empty()) result.cursor = base::format_rfc3339_micros(kept.back().first);
  return result;
}

std::pair<std::vector<server::Notice>, std::vector<server::Notice>> split_by_age(
    const std::vector<server::Notice>& notices, base::Instant now) {
  std::pair<std::vector<server::Notice>, std::vector<server::Notice>> split;
  for (const auto& n : notices) {
    const auto at = base::parse_rfc3339(n.at);
    const bool recent =
        at && std::chrono::duration_cast<std::chrono::seconds>(now - *at).count() <= kRecentAge;
    (recent ? split.first : split.second).push_back(n);
  }
  return split;
}

BriefDigest summarize_briefs(const std::vector<server::Notice>& notices, base::Instant now,
                             std::int64_t uptime_s, bool voice_free) {
  BriefDigest digest;
  const auto [recent, older] = split_by_age(notices, now);
  const std::optional<std::string> away = away_summary(older);
  const std::string tail =
      away ? fmt::format("\n(+ {} while you were away)", *away) : std::string();

  if (recent.size() == 1) {
    digest.notification =
        BriefNotification{recent.front().title, clip_text(recent.front().text) + tail};
  } else if (recent.size() >= 2) {
    std::vector<std::string> titles;
    for (const auto& n : recent) titles.push_back(n.title);
    digest.notification =
        BriefNotification{fmt::format("{} new from Kelvo", recent.size()),
                          clip_text(fmt::format("{}", fmt::join(titles, " \xC2\xB7 "))) + tail};
  } else if (away) {
    digest.notification = BriefNotification{"While you were away",
                                            fmt::format("{}. Open Kelvo to read them.", *away)};
  }

  if (uptime_s >= kAnnounceAfter && voice_free) digest.announcement = pick_announcement(recent);
  if (!notices.empty()) digest.brief = notices.back();
  return digest;
}

std::string clip_text(std::string_view text) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside a character
    if (chars == kClipChars) return std::string(text.substr(0, i)) + "\xE2\x80\xA6";
    ++chars;
  }
  return std::string(text);
}

std::optional<server::Notice> pick_announcement(const std::vector<server::Notice>& recent) {
  std::optional<server::Notice> best;
  for (const auto& n : recent) {
    if (!is_news(n) || !n.speak || !n.prompt) continue;
    if (!best || n.impact >= best->impact) best = n;
  }
  return best;
}

void poll_notifications(app::App& app) {
  auto client = signed_in_client(app);
  if (!client) return;
  const std::optional<std::string> last_seen = prefs_snapshot(*app.state).last_seen;
  const std::string cursor = brief_cursor(last_seen, now_instant(app));
  if (!last_seen) (void)set_last_seen(*app.state, cursor);

  auto items = server::poll_notices(*client, cursor);
  if (!items) {
    (void)map_api_error(app, items.error());
    return;
  }
  NewNotices fresh = new_notices(std::move(*items), cursor);

  const auto uptime_s = std::chrono::duration_cast<std::chrono::seconds>(uptime(app)).count();
  const bool voice_free = app.voice && app.voice->available && app.voice->available->load();
  BriefDigest digest = summarize_briefs(fresh.notices, now_instant(app), uptime_s, voice_free);

  if (digest.announcement)
    app.runtime.spawn(
        [&app, notice = std::move(*digest.announcement)] { announce_news(app, notice); });
  if (digest.notification)
    if (auto shown =
            app.services.notifications.show(digest.notification->title, digest.notification->body);
        !shown)
      log::warn(log::kApp, "notification: {}", shown.error());
  if (digest.brief) app.services.host.emit("brief", server::write_record_ordered(*digest.brief));
  if (!fresh.notices.empty()) {
    app.state->recent_briefs.with([&](std::vector<server::Notice>& list) {
      for (const auto& n : fresh.notices) list.insert(list.begin(), n);
      if (list.size() > kRecentBriefs) list.resize(kRecentBriefs);
    });
  }
  if (fresh.cursor) (void)set_last_seen(*app.state, *fresh.cursor);
}

void start_briefs_loop(app::App& app) {
  app.runtime.spawn([&app] { briefs_pass(app); });
}

void announce_news(app::App& app, const server::Notice& notice) {
  auto client = signed_in_client(app);
  if (!client) return;
  const std::optional<std::string> conversation = prefs_snapshot(*app.state).conversation_id;
  auto announced = server::announce_news(*client, notice.id, conversation);
  if (!announced) {
    log::warn(log::kApp, "news announce: {}", server::user_message(announced.error()));
    return;
  }
  (void)set_conversation(*app.state, announced->conversation_id);
  auto speech = server::fetch_speech(*client, announced->text);
  if (!speech) {
    log::warn(log::kApp, "news announce speech: {}", server::user_message(speech.error()));
    return;
  }
  if (app.voice)
    voice::send_voice_command(*app.voice, voice::command::SpeakAudio{std::vector<std::uint8_t>(
                                              speech->begin(), speech->end())});
}

}  // namespace kelvo::shell
