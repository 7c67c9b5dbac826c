#pragma once
// The turn the voice loop follows now, shared by the loop and the task or thread that runs the
// turn: its number, and whether its reply is out. Each voice turn and each piece of spoken news
// gets the next number, and giving a turn up moves the number on as well: a report names the
// number of its turn, so from then on every report of a turn given up is void. A reply is out
// once the voice turn has published it (spoken news speaks from the start): the turn then
// speaks, no barge-in interrupts it, and a change of the active request no longer ends it.
//
// Number and flag are one atomic word, so the flag always belongs to the number it was set for.
// Only the voice thread begins and gives up turns; a turn's task only marks its reply out.
// (The player's playback generation is not part of it: read-aloud, previews and the stop
// commands claim the player too, and a reply stopped that way still ends its turn.)
#include <atomic>
#include <cstdint>

namespace kelvo::voice {

class CurrentTurn {
 public:
  // Begins the next turn, which thinks until its reply is out; gives its number.
  std::uint64_t begin_thinking() { return begin(false); }
  // Begins the next turn with its audio out from the start (spoken news); gives its number.
  std::uint64_t begin_speaking() { return begin(true); }
  // Gives the current turn up: its reports are void from now on.
  void give_up() { word_.store(((number() + 1) << 1)); }

  std::uint64_t number() const { return word_.load() >> 1; }
  bool is(std::uint64_t turn) const { return number() == turn; }
  bool speaking() const { return (word_.load() & 1U) != 0; }

  // Marks the reply of `turn` out; nothing when `turn` is no longer the current one.
  void reply_out(std::uint64_t turn) {
    std::uint64_t thinking = turn << 1;
    (void)word_.compare_exchange_strong(thinking, thinking | 1U);
  }

 private:
  std::uint64_t begin(bool speaking) {
    const std::uint64_t turn = number() + 1;
    word_.store((turn << 1) | (speaking ? 1U : 0U));
    return turn;
  }

  std::atomic<std::uint64_t> word_{0};  // the number times two, plus one while speaking
};

}  // namespace kelvo::voice
