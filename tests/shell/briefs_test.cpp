#include "shell/briefs.h"

#include <gtest/gtest.h>

namespace kelvo::shell {
namespace {

using server::Notice;
using namespace std::chrono_literals;

base::Instant at(std::string_view text) {
  auto parsed = base::parse_rfc3339(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(base::Instant{});
}

Notice item(std::string id, std::string when, std::string kind = "brief") {
  Notice n;
  n.id = id;
  n.kind = std::move(kind);
  n.title = "Title " + id;
  n.text = "Text " + id;
  n.at = std::move(when);
  return n;
}

Notice news(std::string id, std::string when, std::int64_t impact, bool speak = true,
            bool prompt = true) {
  Notice n = item(std::move(id), std::move(when), "news_alert");
  n.impact = impact;
  n.speak = speak;
  if (prompt) n.prompt = "Announce it";
  return n;
}

std::vector<std::string> ids(const std::vector<Notice>& list) {
  std::vector<std::string> out;
  for (const auto& n : list) out.push_back(n.id);
  return out;
}

TEST(Rfc3339, ReadsStrictlyAtMicrosecondPrecision) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> utc;  // in cursor form; none: refused
  };
  const Case cases[] = {
      {"2025-03-04T05:06:07Z", "2025-03-04T05:06:07.000000Z"},
      {"2025-03-04t05:06:07.5z", "2025-03-04T05:06:07.500000Z"},
      {"2025-03-04T05:06:07.123456789Z", "2025-03-04T05:06:07.123456Z"},
      {"2025-03-04T07:36:07+02:30", "2025-03-04T05:06:07.000000Z"},
      {"2025-03-03T23:06:07.000001-06:00", "2025-03-04T05:06:07.000001Z"},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00.000000Z"},
      {"2025-02-29T00:00:00Z", std::nullopt},
      {"2025-13-01T00:00:00Z", std::nullopt},
      {"2025-03-04T24:00:00Z", std::nullopt},
      {"2025-03-04 05:06:07Z", std::nullopt},
      {"2025-03-04T05:06:07", std::nullopt},
      {"2025-03-04T05:06:07.Z", std::nullopt},
      {"2025-03-04T05:06:07+0200", std::nullopt},
      {"2025-03-04T05:06:07Z ", std::nullopt},
      {"2025-3-04T05:06:07Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = base::parse_rfc3339(c.text);
    ASSERT_EQ(parsed.has_value(), c.utc.has_value()) << c.text;
    if (parsed) {
      EXPECT_EQ(base::format_rfc3339_micros(*parsed), *c.utc) << c.text;
    }
  }
}

TEST(Briefs, CursorIsTheLastSeenTimeOrNow) {
  const base::Instant now = at("2025-03-04T05:06:07.250000Z");
  EXPECT_EQ(brief_cursor(std::nullopt, now), "2025-03-04T05:06:07.250000Z");
  EXPECT_EQ(brief_cursor("not a time", now), "2025-03-04T05:06:07.250000Z");
  EXPECT_EQ(brief_cursor("2025-03-04T06:00:00+01:00", now), "2025-03-04T05:00:00.000000Z");
}

TEST(Briefs, NewNoticesAreStrictlyAfterTheCursorOldestFirst) {
  const std::string cursor = "2025-03-04T05:00:00.000000Z";
  auto fresh =
      new_notices({item("equal", "2025-03-04T05:00:00Z"), item("c", "2025-03-04T05:00:03Z"),
                   item("micro", "2025-03-04T05:00:00.000001Z"), item("bad", "yesterday"),
                   item("a", "2025-03-04T06:00:02+01:00"), item("b", "2025-03-04T05:00:02Z"),
                   item("old", "2025-03-04T04:59:59Z")},
                  cursor);
  // "a" and "b" are the same instant: the server's order stays.
  EXPECT_EQ(ids(fresh.notices), (std::vector<std::string>{"micro", "a", "b", "c"}));
  EXPECT_EQ(fresh.cursor, "2025-03-04T05:00:03.000000Z");

  EXPECT_FALSE(new_notices({item("equal", "2025-03-04T05:00:00Z")}, cursor).cursor);
  EXPECT_TRUE(new_notices({item("x", "2025-03-04T05:00:03Z")}, "garbage").notices.empty());
}

TEST(Briefs, ClipCountsCharactersNotBytes) {
  const std::string ascii(200, 'a');
  EXPECT_EQ(clip_text(ascii), std::string(160, 'a') + "\xE2\x80\xA6");
  EXPECT_EQ(clip_text(std::string(160, 'a')), std::string(160, 'a'));
  std::string accented;
  for (int i = 0; i < 161; ++i) accented += "\xC3\xA9";  // é, two bytes each
  std::string first160;
  for (int i = 0; i < 160; ++i) first160 += "\xC3\xA9";
  EXPECT_EQ(clip_text(accented), first160 + "\xE2\x80\xA6");
  EXPECT_EQ(clip_text(" line\nbreak "), " line\nbreak ");
}

TEST(Briefs, SummaryByRecentAndOlderCounts) {
  const base::Instant now = at("2025-03-04T12:00:00Z");
  const std::string recent = "2025-03-04T11:50:00Z";
  const std::string old = "2025-03-04T08:00:00Z";
  Notice long_text = item("r1", recent);
  long_text.text = std::string(200, 'x');
  struct Case {
    std::vector<Notice> notices;
    std::optional<BriefNotification> expected;
  };
  const Case cases[] = {
      {{item("r1", recent)}, BriefNotification{"Title r1", "Text r1"}},
      {{long_text, item("o1", old), item("o2", old)},
       BriefNotification{"Title r1",
                         std::string(160, 'x') + "\xE2\x80\xA6\n(+ 2 briefs while you were away)"}},
      {{item("r1", recent), item("r2", "2025-03-04T11:55:00Z")},
       BriefNotification{"2 new from Kelvo", "Title r1 \xC2\xB7 Title r2"}},
      {{news("o1", old, 1), item("r1", recent), item("r2", "2099-01-01T00:00:00Z")},
       BriefNotification{"2 new from Kelvo",
                         "Title r1 \xC2\xB7 Title r2\n(+ 1 news item while you were away)"}},
      {{item("o1", old), news("o2", old, 1)},
       BriefNotification{"While you were away",
                         "1 brief and 1 news item. Open Kelvo to read them."}},
      {{news("o1", old, 1), news("o2", old, 1)},
       BriefNotification{"While you were away", "2 news items. Open Kelvo to read them."}},
      {{item("o1", old), item("o2", old), item("o3", old), news("o4", old, 0), news("o5", old, 0)},
       BriefNotification{"While you were away",
                         "3 briefs and 2 news items. Open Kelvo to read them."}},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    const BriefDigest digest = summarize_briefs(c.notices, now, 600, true);
    EXPECT_EQ(digest.notification, c.expected) << c.notices.size();
    EXPECT_EQ(digest.brief, c.notices.empty() ? std::nullopt : std::optional(c.notices.back()));
  }
}

TEST(Briefs, AgeLimitIsInWholeSeconds) {
  const base::Instant now = at("2025-03-04T12:00:00Z");
  auto [recent, older] = split_by_age(
      {item("edge", "2025-03-04T11:30:00Z"), item("just", "2025-03-04T11:29:59.500000Z"),
       item("over", "2025-03-04T11:29:59Z")},
      now);
  EXPECT_EQ(ids(recent), (std::vector<std::string>{"edge", "just"}));
  EXPECT_EQ(ids(older), (std::vector<std::string>{"over"}));
}

TEST(Briefs, AnnouncementByImpactUptimeAndVoice) {
  const base::Instant now = at("2025-03-04T12:00:00Z");
  const std::string t1 = "2025-03-04T11:58:00Z", t2 = "2025-03-04T11:59:00Z";
  struct Case {
    std::vector<Notice> notices;
    std::int64_t uptime;
    bool voice_free;
    std::optional<std::string> announced;
  };
  const Case cases[] = {
      {{news("a", t1, 5), news("b", t2, 5)}, 120, true, "b"},  // ties: the newest
      {{news("a", t1, 7), news("b", t2, 5)}, 120, true, "a"},
      {{news("a", t1, 7), news("b", t2, 5)}, 119, true, std::nullopt},
      {{news("a", t1, 7)}, 600, false, std::nullopt},
      {{news("a", t1, 9, true, false), news("b", t2, 1)}, 600, true, "b"},  // no prompt
      {{news("a", t1, 9, false), item("b", t2)}, 600, true, std::nullopt},  // not speakable
      {{news("old", "2025-03-04T08:00:00Z", 9)}, 600, true, std::nullopt},  // only recent items
  };
  for (const auto& c : cases) {
    const BriefDigest digest = summarize_briefs(c.notices, now, c.uptime, c.voice_free);
    EXPECT_EQ(digest.announcement ? std::optional(digest.announcement->id) : std::nullopt,
              c.announced)
        << c.notices.front().id << " uptime " << c.uptime;
  }
}

}  // namespace
}  // namespace kelvo::shell
