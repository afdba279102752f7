// The event loop: the receive and tick handler slots and the wait that runs them.
// Handlers run only from RunDue, which the key waits call between their steps; each
// slot has a due and a running flag, so a handler is never re-entered and a
// notification that comes while it runs makes it run once more right after.
#pragma once

#include <functional>

#include "platform/base/Clock.h"
#include "platform/base/WaitEnd.h"
#include "platform/runtime/Waiter.h"
#include "platform/serial/ReceiveQueue.h"
#include "platform/serial/SerialPort.h"

namespace glzp::platform {

class EventLoop {
 public:
  EventLoop(Waiter& waiter, Clock& clock, SerialPort& serial);

  // How much later than a period after a relayed report the tick comes without the next.
  static constexpr Millis kRelaySlack = 200;

  // From now on the handler runs whenever characters have arrived.
  void ArmReceive(std::function<void()> handler);
  // From now on the handler runs once per period; the first run one period from now.
  void ArmTick(Millis period, std::function<void()> handler);
  // On a line whose far end polls and relays its reports, the tick follows them:
  // characters that arrive bring the tick at once, at most once in half a period after a
  // tick they brought; after such a tick the next comes a period and kRelaySlack later
  // unless characters come first, so the far end's beat leads. Off until set.
  void FollowArrivals(bool follow) { followArrivals = follow; }
  // The line is read at the tick, and at other wake-ups only while the port wakes the
  // program for its input (SerialPort::WakesForInput): a program woken often for other
  // reasons (glzpd by its broker) would otherwise take each report in pieces as it
  // arrives, and act on every piece. Off until set: then every wake-up reads it.
  void ReadAtTick(bool atTick) { readAtTick = atTick; }

  // Blocks until something may have happened, then runs what is due: kWoken. kEnding
  // when the wait says the program is to end, at once on every later call, with nothing
  // run: the caller leaves its loop.
  WaitEnd WaitRound();
  // Takes what the port has received and runs the due handlers (received characters
  // first, so a tick sees every answer that has arrived). A round takes at most
  // kRoundLimit characters, far more than the line carries in a second: the rest of a
  // flood waits for the next round, so keys and ticks get their turn meanwhile.
  void RunDue();
  static constexpr std::size_t kRoundLimit = 16 * ReceiveQueue::kCapacity;

  ReceiveQueue& Queue() { return queue; }
  // The clock time of the next tick, or Waiter::kNoDeadline while no tick is armed.
  Millis NextTick() const { return tickArmed ? nextTick : Waiter::kNoDeadline; }

 private:
  struct Slot {
    std::function<void()> handler;
    bool due = false;
    bool running = false;
  };
  void TakeReceived();
  bool TickComing() const;
  void FollowArrival();
  void CheckTick();
  void Run(Slot& slot);

  Waiter& waiter;
  Clock& clock;
  SerialPort& serial;
  ReceiveQueue queue;
  Slot receive;
  Slot tick;
  bool tickArmed = false;
  bool followArrivals = false;
  bool readAtTick = false;
  Millis period = 1000;
  Millis nextTick = 0;
  Millis lastTick = -1;           // when the tick last came due; -1 before the first
  bool followsArrival = false;    // the next tick is due because characters arrived
  bool lastTickFollowed = false;  // the last tick came with characters, not on its own
  std::size_t roundTaken = 0;     // characters taken since the outermost RunDue began
  bool ending = false;            // a wait said the program is to end
};

}  // namespace glzp::platform
