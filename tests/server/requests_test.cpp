#include <gtest/gtest.h>

#include <thread>

#include "server/requests/ids.h"
#include "server/requests/registry.h"

namespace kelvo::server {
namespace {

using namespace std::chrono_literals;

TEST(RequestRegistry, FollowsTheSlotsTransitions) {
  RequestSlot state;
  EXPECT_EQ(take_request(state), std::nullopt);
  EXPECT_EQ(begin_request(state, "a"), std::nullopt);
  EXPECT_EQ(begin_request(state, "a"), "a");  // the same id again is handed back too
  EXPECT_EQ(begin_request(state, "b"), "a");
  EXPECT_FALSE(is_current_request(state, "a"));
  EXPECT_TRUE(is_current_request(state, "b"));
  EXPECT_FALSE(finish_request(state, "a"));  // a late finish never clears its successor
  EXPECT_TRUE(is_current_request(state, "b"));
  int ran = 0;
  EXPECT_FALSE(with_current_request(state, "a", [&] { ++ran; }));
  EXPECT_TRUE(with_current_request(state, "b", [&] { ++ran; }));
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(finish_request(state, "b"));
  EXPECT_FALSE(finish_request(state, "b"));
  begin_request(state, "c");
  EXPECT_EQ(take_request(state), "c");
  EXPECT_FALSE(is_current_request(state, "c"));
}

TEST(RequestRegistry, AReplacedRequestIsUnpublishedOnlyWhileNothingWasPublishedForIt) {
  RequestSlot slot;
  std::atomic<bool> published{false};
  begin_request(slot, "turn");
  EXPECT_FALSE(replaced_unpublished(slot, "turn",
                                    [&] { return published.load(); }));  // still the active one
  EXPECT_TRUE(with_current_request(slot, "turn", [&] { published = true; }));
  begin_request(slot, "chat");
  EXPECT_FALSE(replaced_unpublished(slot, "turn",
                                    [&] { return published.load(); }));  // its reply went out first
  std::atomic<bool> none{false};
  EXPECT_TRUE(replaced_unpublished(slot, "turn", [&] { return none.load(); }));
  // From then on nothing can be published for it.
  EXPECT_FALSE(with_current_request(slot, "turn", [&] { none = true; }));
  EXPECT_FALSE(none.load());
}

TEST(RunCancellable, GivesTheResultOnlyWhileCurrent) {
  RequestSlot state;
  using Result = std::expected<int, ApiError>;
  const auto stopped = ApiError::refusal("Reply stopped.", 409);
  int calls = 0;
  auto work = [&](const http::CancelToken&) -> Result {
    ++calls;
    return 7;
  };
  EXPECT_EQ(run_cancellable<int>(state, "x", work), std::unexpected(stopped));  // never started
  EXPECT_EQ(calls, 0);
  begin_request(state, "x");
  EXPECT_EQ(run_cancellable<int>(state, "x", work), Result(7));
  auto replaced_meanwhile = [&](const http::CancelToken&) -> Result {
    begin_request(state, "y");
    return 8;
  };
  EXPECT_EQ(run_cancellable<int>(state, "x", replaced_meanwhile), std::unexpected(stopped));
  auto sees_the_stop = [&](const http::CancelToken& token) -> Result {
    EXPECT_FALSE(token.stopped());
    finish_request(state, "y");
    EXPECT_TRUE(token.stopped());
    return 9;
  };
  EXPECT_EQ(run_cancellable<int>(state, "y", sees_the_stop), std::unexpected(stopped));
}

TEST(RequestIds, AreVersionFourUuidsInLowerCase) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = new_request_id();
    ASSERT_EQ(id.size(), 36u);
    for (std::size_t p : {8, 13, 18, 23}) EXPECT_EQ(id[p], '-');
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(HexLower, TwoDigitsPerByte) {
  const std::uint8_t bytes[] = {0x00, 0x0F, 0xA0, 0xFF};
  EXPECT_EQ(hex_lower(bytes), "000fa0ff");
  EXPECT_EQ(hex_lower({}), "");
}

}  // namespace
}  // namespace kelvo::server
