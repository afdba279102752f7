// The traced port on a scripted port below it: what goes out and what comes in reaches
// the trace unchanged and the link unchanged, the events of the port and of the link
// are written and passed on, and the port's own wait writes the trace first.
#include "platform/trace/posix/TracingPort.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/serial/ReceiveQueue.h"
#include "tests/platform/trace/TraceRig.h"
#include "tests/support/FakePlatform.h"

namespace glzp::platform::posix {
namespace {

using fake::ReportedEvent;
using trace::TraceRig;

// A polled port that takes what it is given and hands out what the script holds.
class ScriptedPort final : public PolledPort {
 public:
  bool Open(const DeviceSettings& /*settings*/) override {
    if (events != nullptr) events->Report(LineEvent::kOpened, "/dev/ttyT 9600 8N1");
    if (beforeBlocking) beforeBlocking();  // as a DSR wait would
    return open = true;
  }
  void Release() override { open = false; }
  bool IsOpen() const override { return open; }
  std::size_t Send(std::string_view bytes) override {
    sent += bytes;
    return bytes.size();
  }
  std::size_t SendAssured(std::string_view bytes) override {
    assured += bytes;
    return Send(bytes);
  }
  std::size_t Receive(ReceiveQueue& queue) override {
    const std::size_t taken = queue.Push(incoming);
    incoming.erase(0, taken);
    return taken;
  }
  bool TakeReattached() override { return std::exchange(reattached, false); }
  bool Carries(std::string_view line) const override { return !keepsPolls || line != "S\r"; }
  int PollFd() const override { return 7; }
  void Maintain(short /*pollEvents*/) override {}
  void SetBeforeBlocking(std::function<void()> hook) override { beforeBlocking = std::move(hook); }
  void SetLineEvents(LineEvents* sink) override { events = sink; }

  bool open = false;
  bool reattached = false;
  bool keepsPolls = false;  // as a line whose far end polls
  std::string sent;
  std::string assured;  // what was sent to be seen through to the far end
  std::string incoming;
  LineEvents* events = nullptr;
  std::function<void()> beforeBlocking;
};

struct TracingRig {
  TraceRig trace;
  ScriptedPort inner;
  fake::FakeLineEvents next;
  TracingPort port{inner, trace.writer, &next};
};

TEST(TracingPort, BytesBothWaysReachTheTraceAndPassUnchanged) {
  TracingRig rig;
  ReceiveQueue queue;
  queue.Push(std::string(500, 'q'));  // most of the queue is taken: the trace sees only the new
  while (queue.Size() > 10) queue.Take();
  rig.port.Send("R3, A12\r");
  rig.inner.incoming = std::string("R1,A3,\x1B\r", 8) + "W1";
  EXPECT_EQ(rig.port.Receive(queue), 10U);
  rig.trace.writer.Finish();
  EXPECT_EQ(rig.inner.sent, "R3, A12\r");
  std::string taken;
  while (!queue.Empty()) taken += queue.Take();
  EXPECT_EQ(taken, std::string(10, 'q') + "R1,A3,\x1B\rW1");
  EXPECT_EQ(rig.trace.Lines(),
            (std::vector<std::string>{"# glzp trace 1", "0.000 TX R3, A12\\r",
                                      "0.000 RX R1,A3,\\x1B\\r", "0.000 RX W1"}));
}

TEST(TracingPort, AnAssuredSendIsTracedAndStaysAssuredBelow) {
  TracingRig rig;
  rig.port.SendAssured("R3, A12\r");
  rig.port.Send("S\r");
  rig.trace.writer.Finish();
  EXPECT_EQ(rig.inner.assured, "R3, A12\r");
  EXPECT_EQ(rig.inner.sent, "R3, A12\rS\r");
  EXPECT_EQ(rig.trace.Lines(),
            (std::vector<std::string>{"# glzp trace 1", "0.000 TX R3, A12\\r", "0.000 TX S\\r"}));
}

// A relayed line keeps the polls to itself: the trace holds only what crossed the wire.
TEST(TracingPort, ALineThePortKeepsToItselfIsNotTraced) {
  TracingRig rig;
  rig.inner.keepsPolls = true;
  rig.port.Send("S\r");
  rig.port.SendAssured("R3, A12\r");
  rig.port.Send("S\r");
  rig.trace.writer.Finish();
  EXPECT_EQ(rig.inner.sent, "S\rR3, A12\rS\r");
  EXPECT_EQ(rig.trace.Lines(), (std::vector<std::string>{"# glzp trace 1", "0.000 TX R3, A12\\r"}));
}

TEST(TracingPort, EventsFromBelowAndAboveAreWrittenAndPassedOn) {
  TracingRig rig;
  ASSERT_TRUE(rig.port.Open({1, 9600, 'N', 8, 1}));
  rig.port.Report(LineEvent::kQuit, "K1 sent");
  rig.trace.writer.Finish();
  EXPECT_EQ(rig.next.reported,
            (std::vector<ReportedEvent>{{LineEvent::kOpened, "/dev/ttyT 9600 8N1"},
                                        {LineEvent::kQuit, "K1 sent"}}));
  EXPECT_EQ(rig.trace.Lines(),
            (std::vector<std::string>{"# glzp trace 1", "0.000 OPEN /dev/ttyT 9600 8N1",
                                      "0.000 QUIT K1 sent"}));
}

// What the port below learnt of its far end reaches the link, once each, through the
// trace: a query left to the default would hide it whenever a trace runs.
TEST(TracingPort, WhatThePortBelowKnowsOfTheFarEndPassesUpOnce) {
  struct Query {
    const char* name;
    bool ScriptedPort::*flag;
    bool (TracingPort::*take)();
  };
  const Query queries[] = {
      {"reattached", &ScriptedPort::reattached, &TracingPort::TakeReattached},
  };
  for (const Query& q : queries) {
    TracingRig rig;
    rig.inner.*q.flag = true;
    EXPECT_TRUE((rig.port.*q.take)()) << q.name;
    EXPECT_FALSE((rig.port.*q.take)()) << q.name;
  }
}

TEST(TracingPort, ThePortsOwnWaitWritesTheTraceFirstThenRunsTheHook) {
  TracingRig rig;
  std::size_t writtenBeforeHook = 0;
  rig.port.SetBeforeBlocking([&] { writtenBeforeHook = rig.trace.output.writes.size(); });
  rig.trace.writer.Line(trace::Direction::kTx, "K0\r");
  rig.trace.writer.Flush();  // the first write: within a second of it nothing more goes
  rig.trace.clock.now = 500;
  ASSERT_TRUE(rig.port.Open({1, 9600, 'N', 8, 1}));
  EXPECT_EQ(writtenBeforeHook, 2U);
  EXPECT_NE(rig.trace.output.current.find(" OPEN /dev/ttyT"), std::string::npos);
}

}  // namespace
}  // namespace glzp::platform::posix
