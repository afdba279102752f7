// The receive queue: arrival order across the ring's end, refusal when full, and the
// runs the parser takes in one piece.
#include "platform/serial/ReceiveQueue.h"

#include <gtest/gtest.h>

#include <string>

namespace glzp::platform {
namespace {

constexpr std::size_t kCapacity = ReceiveQueue::kCapacity;

// Everything the queue holds, taken run by run as the parser takes it.
std::string DrainByRuns(ReceiveQueue& queue, std::size_t& runs) {
  std::string taken;
  runs = 0;
  for (std::string_view run = queue.OldestRun(); !run.empty(); run = queue.OldestRun()) {
    taken += run;
    queue.Drop(run.size());
    ++runs;
  }
  return taken;
}

// The queue's ring start moved to `offset` by a push and drain, then `held` pushed.
TEST(ReceiveQueue, RunsGiveEveryCharacterInOrderWhereverTheRingStarts) {
  struct Case {
    std::size_t offset;
    std::size_t held;
    std::size_t runs;  // two only where the held characters pass the ring's end
  };
  const Case cases[] = {
      {0, 0, 0},
      {0, 1, 1},
      {0, kCapacity, 1},
      {kCapacity - 1, 1, 1},
      {kCapacity - 1, 2, 2},
      {kCapacity - 10, 10, 1},
      {kCapacity - 10, 11, 2},
      {300, kCapacity, 2},
      {kCapacity, kCapacity, 1},  // a full drain brings the start round to 0
  };
  for (const Case& c : cases) {
    ReceiveQueue queue;
    ASSERT_EQ(queue.Push(std::string(c.offset, '-')), c.offset);
    queue.Drop(c.offset);
    std::string held;
    for (std::size_t i = 0; i < c.held; ++i) held.push_back(static_cast<char>('a' + i % 26));
    ASSERT_EQ(queue.Push(held), c.held);
    std::size_t runs = 0;
    EXPECT_EQ(DrainByRuns(queue, runs), held) << c.offset << " " << c.held;
    EXPECT_EQ(runs, c.runs) << c.offset << " " << c.held;
    EXPECT_TRUE(queue.Empty());
  }
}

TEST(ReceiveQueue, DroppingPartOfARunKeepsTheRestAndTheirOrder) {
  ReceiveQueue queue;
  queue.Push(std::string(kCapacity - 2, '-'));
  queue.Drop(kCapacity - 2);
  queue.Push("abcdef");  // "ab" before the ring's end, "cdef" after it
  EXPECT_EQ(queue.OldestRun(), "ab");
  queue.Drop(1);
  EXPECT_EQ(queue.OldestRun(), "b");
  EXPECT_EQ(queue.Take(), 'b');
  EXPECT_EQ(queue.OldestRun(), "cdef");
  queue.Drop(100);  // more than it holds: all of it
  EXPECT_TRUE(queue.Empty());
  EXPECT_EQ(queue.OldestRun(), "");
  EXPECT_EQ(queue.Room(), kCapacity);
}

TEST(ReceiveQueue, AFullQueueRefusesTheRestUntilDropsMakeRoom) {
  ReceiveQueue queue;
  EXPECT_EQ(queue.Push(std::string(kCapacity + 5, 'x')), kCapacity);
  EXPECT_EQ(queue.Push("y"), 0U);
  queue.Drop(3);
  EXPECT_EQ(queue.Push("yyyyy"), 3U);
  EXPECT_EQ(queue.Newest(4), "xyyy");
}

}  // namespace
}  // namespace glzp::platform
