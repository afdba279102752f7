// When the serial port wakes the console: not for characters that come at the line's
// rate (they are read at the next tick or key, before either is handled), but for a
// burst, until a wake-up's first read finds nothing. On the fake clock with a waiter
// that wakes as poll() would, and on a pipe with the real poll waiter.
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/runtime/EventLoop.h"
#include "platform/runtime/posix/PollWaiter.h"
#include "platform/serial/BurstWatch.h"
#include "platform/serial/posix/PosixSerialPort.h"
#include "tests/platform/serial/FakeTty.h"
#include "tests/support/FakePlatform.h"

namespace glzp::platform {
namespace {

// What the link parses from "COM1:9600,N,8,1,BIN,,,,,,RB1024".
constexpr DeviceSettings kCom1{1, 9600, 'N', 8, 1};
constexpr std::size_t kSecondsWorth = 960;  // 9600 baud, ten bits a character

TEST(BurstWatch, InputOnlyFromARoundOverASecondsWorthUntilARoundFindsNothing) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::size_t>> rounds;  // the reads of each round
    bool wantsInput;                               // after the last round
  };
  const Case cases[] = {
      {"a report a second", {{370, 0}, {370, 0}, {0}, {370, 0}}, false},
      {"a second's worth exactly", {{512, 448, 0}}, false},
      {"one more than a second's worth", {{512, 449, 0}}, true},
      {"a burst goes on while rounds find something", {{4096}, {255, 0}, {8, 0}}, true},
      {"a round whose first read finds nothing ends it", {{4096}, {300, 0}, {0}}, false},
      {"a round that has not read yet leaves it on", {{4096}, {}}, true},
      {"a later empty read of a round does not end it", {{4096}, {1, 0, 0}}, true},
      {"a new burst after the end", {{4096}, {0}, {370, 0}, {2000}}, true},
  };
  for (const Case& c : cases) {
    BurstWatch watch(kSecondsWorth);
    for (const auto& round : c.rounds) {
      watch.NextRound();
      for (const std::size_t read : round) watch.Took(read, 0);
    }
    EXPECT_EQ(watch.WantsInput(), c.wantsInput) << c.name;
  }
}

TEST(BurstWatch, AnEmptyDriverIsNotReadAgainWithinACharacterTime) {
  struct Case {
    std::size_t perSecond;
    Millis characterTime;  // whole milliseconds, rounded up
  };
  const Case cases[] = {{kSecondsWorth, 2}, {120, 9}, {11'520, 1}, {0, 1}};
  for (const Case& c : cases) {
    BurstWatch watch(c.perSecond);
    watch.NextRound();
    EXPECT_TRUE(watch.WorthReading(100));
    watch.Took(64, 100);
    EXPECT_TRUE(watch.WorthReading(100)) << c.perSecond;  // more may wait
    watch.Took(0, 100);
    EXPECT_FALSE(watch.WorthReading(100 + c.characterTime - 1)) << c.perSecond;
    EXPECT_TRUE(watch.WorthReading(100 + c.characterTime)) << c.perSecond;
    watch.NextRound();
    EXPECT_TRUE(watch.WorthReading(100)) << c.perSecond;  // a wake-up: something may have come
  }
}

TEST(BurstWatch, AShortReadEmptiesTheDriverButEndsNoBurst) {
  BurstWatch watch(kSecondsWorth);
  watch.NextRound();
  watch.Took(4096, 100);
  ASSERT_TRUE(watch.WantsInput());
  watch.NextRound();
  watch.Took(300, 100);
  watch.Emptied(100);
  EXPECT_FALSE(watch.WorthReading(101));  // a character time is 2 ms
  EXPECT_TRUE(watch.WorthReading(102));
  EXPECT_TRUE(watch.WantsInput());  // the round's first read found something
  watch.NextRound();
  EXPECT_TRUE(watch.WorthReading(100));
  watch.Took(0, 100);
  EXPECT_FALSE(watch.WantsInput());
}

TEST(BurstWatch, ASecondsWorthFollowsSpeedAndFrame) {
  struct Case {
    const char* text;
    std::size_t perSecond;
  };
  const Case cases[] = {
      {"COM1:9600,N,8,1,BIN,,,,,,RB1024", 960},
      {"COM1:9600,E,7,2", 872},  // eleven bits a character
      {"COM1:1200,N,8,1", 120},
      {"COM1:19200,O,8,1", 1745},
  };
  for (const Case& c : cases) {
    const auto settings = ParseDeviceText(c.text);
    ASSERT_TRUE(settings) << c.text;
    EXPECT_EQ(BurstWatch::LineRate(*settings), c.perSecond) << c.text;
  }
}

// Waits as poll() would on the port: until the deadline or, while the port asks for
// input, until something has arrived; then hands the port what poll saw.
struct LineWaiter final : Waiter {
  LineWaiter(fake::FakeClock& clock, FakeTty& tty, posix::PosixSerialPort& port)
      : clock(clock), tty(tty), port(port) {}
  WaitEnd Wait(Millis deadline) override {
    const bool input = (port.PollEvents() & POLLIN) != 0;
    Millis until = deadline;
    if (input) until = std::min(until, std::max(tty.NextArrival(), clock.now));
    clock.now = std::max(clock.now, until);
    ++wakeUps;
    if (input) ++wakeUpsForInput;
    port.Maintain(input && tty.NextArrival() <= clock.now ? POLLIN : 0);
    return WaitEnd::kWoken;
  }
  fake::FakeClock& clock;
  FakeTty& tty;
  posix::PosixSerialPort& port;
  int wakeUps = 0;
  int wakeUpsForInput = 0;  // waits that polled for input
};

// The port on a fake line under the event loop. The tick polls; the central unit
// answers each poll with a report, eight characters at a time as a UART hands them
// over, at 9600 baud.
struct PacedLine : ::testing::Test {
  static constexpr std::size_t kReport = 370;
  static constexpr std::size_t kDelivery = 8;

  void SetUp() override {
    ASSERT_TRUE(port.Open(kCom1));
    loop.ArmReceive([this] {
      while (!loop.Queue().Empty()) {
        loop.Queue().Take();
        ++taken;
      }
      lastTakenAt = clock.now;
    });
    loop.ArmTick(1000, [this] {
      // Everything that has arrived by now has been taken.
      if (taken != ArrivedBy(clock.now)) lateAtTicks.push_back(clock.now);
      port.Send("S\r");
      Answer(clock.now + 2);
    });
  }
  // A report's deliveries, starting at a time.
  void Answer(Millis from) {
    for (std::size_t offset = 0; offset < kReport; offset += kDelivery) {
      const std::size_t n = std::min(kDelivery, kReport - offset);
      const Millis at = from + static_cast<Millis>((offset + n) * 1000 / kSecondsWorth);
      Arrive(at, std::string(n, 'R'));
    }
  }
  void Arrive(Millis at, std::string bytes) {
    sent.emplace_back(at, bytes.size());
    tty.arrivals.emplace(at, std::move(bytes));
  }
  std::size_t ArrivedBy(Millis time) const {
    std::size_t total = 0;
    for (const auto& [at, count] : sent) {
      if (at <= time) total += count;
    }
    return total;
  }
  void RunUntil(Millis end) {
    while (clock.now < end) loop.WaitRound();
  }

  fake::FakeClock clock;
  FakeTty tty{clock};
  posix::PosixSerialPort port{clock, "/dev/ttyS0", tty};  // the fake tty ignores the path
  LineWaiter waiter{clock, tty, port};
  EventLoop loop{waiter, clock, port};
  std::vector<std::pair<Millis, std::size_t>> sent;
  std::size_t taken = 0;
  Millis lastTakenAt = -1;
  std::vector<Millis> lateAtTicks;
};

TEST_F(PacedLine, ReportsAtTheLineRateAreReadAtTheTickWithoutWakingForThem) {
  RunUntil(20'000);
  EXPECT_EQ(waiter.wakeUps, 20);  // one a second: the ticks
  EXPECT_EQ(waiter.wakeUpsForInput, 0);
  EXPECT_TRUE(lateAtTicks.empty());
  EXPECT_EQ(taken, 19 * kReport);  // the answer to the twentieth poll comes at the next tick
}

TEST_F(PacedLine, AFloodIsTakenAsItComesThenTheTicksReadTheLineAgain) {
  // A faster device: 1 MiB in 4 KiB pieces, one every 4 ms, from just before a tick on.
  constexpr std::size_t kPiece = 4096;
  constexpr int kPieces = 256;
  constexpr Millis kFloodStart = 1900;
  constexpr Millis kFloodEnd = kFloodStart + Millis{4} * (kPieces - 1);
  for (int i = 0; i < kPieces; ++i) Arrive(kFloodStart + Millis{4} * i, std::string(kPiece, 'F'));
  RunUntil(kFloodEnd);
  EXPECT_EQ(clock.now, kFloodEnd);  // woken by the last piece
  EXPECT_EQ(taken, ArrivedBy(kFloodEnd));
  EXPECT_GT(waiter.wakeUpsForInput, kPieces * 3 / 4);
  EXPECT_TRUE(port.PollEvents() & POLLIN);

  // The flood is over: the next wake-up finds nothing, and the line runs at its rate.
  RunUntil(4'000);
  EXPECT_EQ(port.PollEvents(), 0);
  const int forInput = waiter.wakeUpsForInput;
  const int wakeUps = waiter.wakeUps;
  RunUntil(14'000);
  EXPECT_EQ(waiter.wakeUpsForInput, forInput);
  EXPECT_EQ(waiter.wakeUps - wakeUps, 10);
  // Only the tick within the flood came before all of it was taken.
  EXPECT_EQ(lateAtTicks, std::vector<Millis>{2000});
}

TEST_F(PacedLine, AVanishedLineComesBackReadAtTheTicks) {
  for (int i = 0; i < 4; ++i) Arrive(1500, std::string(512, 'F'));  // a burst is on
  RunUntil(2001);
  ASSERT_TRUE(port.PollEvents() & POLLIN);
  tty.goneFrom = clock.now;
  port.Maintain(POLLHUP);
  ASSERT_EQ(port.PollFd(), -1);
  tty.goneFrom = FakeTty::kNever;
  clock.now += 1000;
  port.Maintain(0);  // reattached
  ASSERT_GE(port.PollFd(), 0);
  EXPECT_EQ(port.PollEvents(), 0);
}

// A tty read hands over all the driver holds, so one that got less than it asked for is
// the last: the port does not read again to find nothing, nor within a character time
// (2 ms at 9600 baud) after it. One that got all it asked for may have left more.
TEST(SerialReceive, AReadThatGetsLessThanItAskedIsTheLastForACharacterTime) {
  struct Case {
    const char* name;
    std::size_t waiting;  // in the driver
    std::size_t queued;   // already in the receive queue
    std::size_t taken;
    bool filled;  // the read got all it asked for
  };
  const Case cases[] = {
      {"a report", 370, 0, 370, false},
      {"nothing", 0, 0, 0, false},
      {"more than the queue holds", 600, 0, ReceiveQueue::kCapacity, true},
      {"more than the room left", 370, 400, ReceiveQueue::kCapacity - 400, true},
      {"exactly the room left", 112, 400, 112, true},
  };
  for (const Case& c : cases) {
    fake::FakeClock clock;
    FakeTty tty{clock};
    posix::PosixSerialPort port{clock, "/dev/ttyS0", tty};
    ASSERT_TRUE(port.Open(kCom1));
    ReceiveQueue queue;
    queue.Push(std::string(c.queued, 'q'));
    if (c.waiting > 0) tty.arrivals.emplace(0, std::string(c.waiting, 'R'));
    EXPECT_EQ(port.Receive(queue), c.taken) << c.name;
    EXPECT_EQ(tty.reads, 1) << c.name;

    // The parser empties the queue; meanwhile more arrives.
    queue.Drop(ReceiveQueue::kCapacity);
    tty.arrivals.emplace(clock.now, "more");
    const std::size_t rest = c.waiting - c.taken + 4;
    clock.now += 1;
    EXPECT_EQ(port.Receive(queue), c.filled ? rest : 0) << c.name;
    EXPECT_EQ(tty.reads, c.filled ? 2 : 1) << c.name;
    clock.now += 1;
    EXPECT_EQ(queue.Size() + port.Receive(queue), rest) << c.name;
  }
}

// The real waiter polls the port's descriptor for the events the port asks for.
struct PipePort final : posix::PolledPort {
  bool Open(const DeviceSettings& /*settings*/) override { return true; }
  void Release() override {}
  bool IsOpen() const override { return true; }
  std::size_t Send(std::string_view /*bytes*/) override { return 0; }
  std::size_t Receive(ReceiveQueue& /*queue*/) override { return 0; }
  bool TakeReattached() override { return false; }
  int PollFd() const override { return fd; }
  short PollEvents() const override { return events; }
  void Maintain(short pollEvents) override { seen.push_back(pollEvents); }
  void SetBeforeBlocking(std::function<void()> /*hook*/) override {}
  void SetLineEvents(LineEvents* /*sink*/) override {}
  int fd = -1;
  short events = 0;
  std::vector<short> seen;
};

TEST(PollWaiter, PollsTheSerialDescriptorForTheEventsThePortAsks) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  fake::FakeClock clock;
  PipePort port;
  port.fd = fds[0];
  posix::PollWaiter waiter(clock);
  waiter.SetSerialPort(&port);
  EXPECT_EQ(waiter.Wait(0), WaitEnd::kWoken);  // deadline now: poll does not sleep
  port.events = POLLIN;
  EXPECT_EQ(waiter.Wait(0), WaitEnd::kWoken);
  close(fds[1]);
  port.events = 0;
  EXPECT_EQ(waiter.Wait(0), WaitEnd::kWoken);
  EXPECT_EQ(port.seen, (std::vector<short>{0, POLLIN, POLLHUP}));  // a hang-up still shows
  close(fds[0]);
}

}  // namespace
}  // namespace glzp::platform
