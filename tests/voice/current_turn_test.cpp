// The current turn the voice loop shares with its turns: numbers, giving up, and a reply that
// is out only for the turn it was marked for.
#include "voice/current_turn.h"

#include <gtest/gtest.h>

namespace kelvo::voice {
namespace {

TEST(CurrentTurn, AReplyIsOutOnlyForTheTurnItBelongsTo) {
  CurrentTurn current;
  const std::uint64_t first = current.begin_thinking();
  EXPECT_EQ(first, 1U);
  EXPECT_FALSE(current.speaking());
  current.reply_out(first);
  EXPECT_TRUE(current.speaking());
  EXPECT_TRUE(current.is(first));

  // Given up while thinking: the turn's late reply leaves the next number thinking.
  const std::uint64_t second = current.begin_thinking();
  current.give_up();
  EXPECT_FALSE(current.is(second));
  current.reply_out(second);
  EXPECT_FALSE(current.speaking());
  const std::uint64_t third = current.begin_thinking();
  EXPECT_EQ(third, 4U);  // each turn and each giving up took a number
  current.reply_out(second);
  EXPECT_FALSE(current.speaking());

  // Spoken news speaks from the start; the next voice turn thinks again.
  const std::uint64_t news = current.begin_speaking();
  EXPECT_TRUE(current.speaking());
  EXPECT_TRUE(current.is(news));
  (void)current.begin_thinking();
  EXPECT_FALSE(current.speaking());
}

}  // namespace
}  // namespace kelvo::voice
