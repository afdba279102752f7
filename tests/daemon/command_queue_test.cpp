// The queue of accepted commands: a share per sender, the capacity over all, senders in
// turn (one that joins goes before the one served last), and deadlines that take a
// command out instead of letting it go late.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daemon/CommandQueue.h"

namespace glzp::daemon {
namespace {

Command From(const char* client, const char* line, platform::Millis deadline = 10'000) {
  Command command;
  command.line = line;
  command.sender.user = "operator1";
  command.sender.client = client;
  command.deadline = deadline;
  return command;
}

std::string Drain(CommandQueue& queue, platform::Millis now = 0) {
  std::string lines;
  std::vector<Command> expired;
  while (auto next = queue.Next(now, expired)) lines += next->line + std::string(" ");
  return lines;
}

TEST(CommandQueue, SendersTakeTurnsAndJoinBeforeTheOneServedLast) {
  CommandQueue queue;
  for (const char* line : {"a1", "a2", "a3"})
    ASSERT_EQ(queue.Add(From("a", line)), CommandQueue::Admission::kQueued);
  std::vector<Command> expired;
  EXPECT_EQ(queue.Next(0, expired)->line, "a1");
  // b joins after a was served: it goes next, then a and b in turn.
  ASSERT_EQ(queue.Add(From("b", "b1")), CommandQueue::Admission::kQueued);
  ASSERT_EQ(queue.Add(From("b", "b2")), CommandQueue::Admission::kQueued);
  EXPECT_EQ(Drain(queue), "b1 a2 b2 a3 ");
  EXPECT_EQ(queue.Size(), 0U);
}

TEST(CommandQueue, AShareForEachSenderAndACapacityForAll) {
  CommandQueue queue;
  const Command going = From("a", "a0");
  const std::vector<const Command*> inFlight{&going};
  // The one in flight counts against its sender's share.
  for (std::size_t i = 1; i < CommandQueue::kShare; ++i) {
    EXPECT_EQ(queue.Add(From("a", "a"), inFlight), CommandQueue::Admission::kQueued);
  }
  EXPECT_EQ(queue.Add(From("a", "a"), inFlight), CommandQueue::Admission::kShareUsedUp);
  int client = 0;
  while (queue.Size() + inFlight.size() < CommandQueue::kCapacity) {
    const std::string name = "c" + std::to_string(++client);
    ASSERT_EQ(queue.Add(From(name.c_str(), "c"), inFlight), CommandQueue::Admission::kQueued);
  }
  EXPECT_EQ(queue.Add(From("z", "z"), inFlight), CommandQueue::Admission::kFull);
}

TEST(CommandQueue, ACommandPastItsDeadlineIsTakenOutNotSent) {
  CommandQueue queue;
  ASSERT_EQ(queue.Add(From("a", "late", 2'000)), CommandQueue::Admission::kQueued);
  ASSERT_EQ(queue.Add(From("b", "soon", 9'000)), CommandQueue::Admission::kQueued);
  ASSERT_EQ(queue.Add(From("a", "later", 2'500)), CommandQueue::Admission::kQueued);
  std::vector<Command> expired;
  const auto next = queue.Next(3'000, expired);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->line, "soon");
  ASSERT_EQ(expired.size(), 2U);
  EXPECT_EQ(expired[0].line, "late");  // in the order they came
  EXPECT_EQ(expired[1].line, "later");
  EXPECT_EQ(queue.Size(), 0U);
  // A sender whose commands all expired has no turn left.
  ASSERT_EQ(queue.Add(From("c", "c1")), CommandQueue::Admission::kQueued);
  EXPECT_EQ(Drain(queue, 3'000), "c1 ");
}

}  // namespace
}  // namespace glzp::daemon
