#include "platform/runtime/EventLoop.h"

#include <algorithm>
#include <utility>

namespace glzp::platform {

EventLoop::EventLoop(Waiter& waiter, Clock& clock, SerialPort& serial)
    : waiter(waiter), clock(clock), serial(serial) {}

void EventLoop::ArmReceive(std::function<void()> handler) {
  receive.handler = std::move(handler);
}

void EventLoop::ArmTick(Millis tickPeriod, std::function<void()> handler) {
  tick.handler = std::move(handler);
  period = std::max<Millis>(tickPeriod, 1);
  nextTick = clock.Now() + period;
  tickArmed = true;
}

WaitEnd EventLoop::WaitRound() {
  // Once asked to end, the program leaves; no wait or handler runs for it any more.
  if (!ending) ending = waiter.Wait(NextTick()) == WaitEnd::kEnding;
  if (ending) return WaitEnd::kEnding;
  RunDue();
  return WaitEnd::kWoken;
}

void EventLoop::RunDue() {
  if (!receive.running && !tick.running) roundTaken = 0;
  TakeReceived();
  CheckTick();
  Run(receive);
  Run(tick);
}

void EventLoop::TakeReceived() {
  if (!serial.IsOpen() || roundTaken >= kRoundLimit) return;
  if (readAtTick && !TickComing() && !serial.WakesForInput()) return;
  const std::size_t taken = serial.Receive(queue);
  roundTaken += taken;
  if (taken > 0) {
    receive.due = true;
    if (followArrivals) FollowArrival();
  }
  // A full queue is emptied by the parser; what the driver still holds comes next.
}

// The tick runs in this round: it is due by the clock, or already running.
bool EventLoop::TickComing() const {
  return tick.due || tick.running || (tickArmed && clock.Now() >= nextTick);
}

void EventLoop::FollowArrival() {
  if (!tickArmed) return;
  const Millis now = clock.Now();
  // This beat's report, or a flood. After a tick of the loop's own (the far end's report
  // was late, or none had come yet) the report brings its tick all the same: left to the
  // loop's own beat, a report that keeps coming just after it would cost a wake-up of
  // its own every period.
  if (lastTick >= 0 && now - lastTick < period / 2 && lastTickFollowed) return;
  nextTick = now;
  followsArrival = true;
}

void EventLoop::CheckTick() {
  if (!tickArmed) return;
  const Millis now = clock.Now();
  if (now < nextTick) return;
  tick.due = true;
  lastTick = now;
  lastTickFollowed = followsArrival;
  if (followsArrival) {
    // The far end's next report is due a period from now; the tick waits a little longer.
    followsArrival = false;
    nextTick = now + period + kRelaySlack;
    return;
  }
  // At most one missed tick is remembered; after a long block the beat starts anew.
  nextTick += period;
  if (nextTick <= now) nextTick = now + period;
}

void EventLoop::Run(Slot& slot) {
  if (slot.running || !slot.handler) return;
  slot.running = true;
  while (slot.due) {
    slot.due = false;
    slot.handler();
    // Whatever arrived meanwhile is read before anything else runs; while the receive
    // handler itself runs, its own slot remembers it instead.
    TakeReceived();
    CheckTick();
    Run(receive);
  }
  slot.running = false;
}

}  // namespace glzp::platform
