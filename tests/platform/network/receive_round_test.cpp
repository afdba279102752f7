/*
 * Plays a socket against ReceiveRound to check when a round stops reading. Begin opens a round,
 * Ask gives the size of the next read or zero at the end, and Took reports what that read brought,
 * so Ask must follow each Took.
 */
#include "platform/network/ReceiveRound.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace glzp::platform {
namespace {

// Reads of a round, each as (asked, got), against a socket that holds `waiting` bytes
// and hands over at most `piece` a read: what the round reads in all, and in how many.
struct Outcome {
  std::size_t read;
  int reads;
};
Outcome RunRound(ReceiveRound& round, std::size_t waiting, std::size_t piece) {
  Outcome out{0, 0};
  round.Begin();
  for (std::size_t asked = round.Ask(1024); asked > 0; asked = round.Ask(1024)) {
    const std::size_t got = std::min({asked, waiting, piece});
    round.Took(asked, got);
    waiting -= got;
    out.read += got;
    ++out.reads;
  }
  EXPECT_EQ(round.Read(), out.read);
  return out;
}

TEST(ReceiveRound, ARoundEndsAtAShortReadOrAtItsLimit) {
  struct Case {
    const char* what;
    std::size_t waiting;
    std::size_t piece;
    Outcome expected;
  };
  // With exactly 1024 waiting the first read is full, so the round can't know the socket is empty
  // and asks again; that read gets 0 and ends it.
  const std::vector<Case> cases = {
      {"a report: one short read", 300, 1024, {300, 1}},
      {"nothing waiting: one read finds nothing", 0, 1024, {0, 1}},
      {"exactly a buffer: one more read finds nothing", 1024, 1024, {1024, 2}},
      {"a flood: the limit, however it decodes", 1'000'000, 1024, {ReceiveRound::kRawLimit, 8}},
      {"a flood in small pieces: the first short piece ends it", 1'000'000, 100, {100, 1}},
  };
  for (const Case& c : cases) {
    ReceiveRound round;
    const Outcome got = RunRound(round, c.waiting, c.piece);
    EXPECT_EQ(got.read, c.expected.read) << c.what;
    EXPECT_EQ(got.reads, c.expected.reads) << c.what;
  }
}

TEST(ReceiveRound, TheLastReadOfAFullRoundAsksOnlyForWhatIsLeft) {
  ReceiveRound round;
  round.Begin();
  // A read is short only against what was asked: 1000 of 1000 is full, so the round goes on.
  round.Took(1000, 1000);
  for (int i = 0; i < 7; ++i) round.Took(1024, 1024);
  // Were the limit 8 * 1024, this would be 8192 - 1000 - 7168 = 24 bytes.
  EXPECT_EQ(round.Ask(1024), ReceiveRound::kRawLimit - 1000 - std::size_t{7} * 1024);
  // Got equals asked here, so the zero that follows comes from the limit, not from a short read.
  round.Took(round.Ask(1024), round.Ask(1024));
  EXPECT_EQ(round.Ask(1024), 0U);
  round.Begin();
  EXPECT_EQ(round.Ask(1024), 1024U);
}

}  // namespace
}  // namespace glzp::platform
