/*
 * Runs a test's script: the helpers append closures to the waiter's queue, and each wait of the
 * code under test runs one of them, which changes the keyboard, clock, serial port or ending flag.
 * Key, Arrive and the others therefore change nothing when called; their effect comes during a
 * later wait, in the order they were added.
 */
#include "tests/support/FakePlatform.h"

#include <algorithm>
#include <utility>

namespace glzp::platform::fake {

std::string FakeKeyboard::ReadKey() {
  if (keys.empty()) return {};
  std::string key = std::move(keys.front());
  keys.pop_front();
  return key;
}

bool FakeSerialPort::Open(const DeviceSettings& settings) {
  ++openCalls;
  opened.push_back(settings);
  // With openSucceeds false this also closes a port that was open.
  open = openSucceeds;
  return open;
}

void FakeSerialPort::Release() {
  ++releaseCalls;
  open = false;
}

std::size_t FakeSerialPort::Send(std::string_view bytes) {
  if (!open || away) return 0;
  sent.push_back(SentBytes{clock.Now(), std::string(bytes)});
  return bytes.size();
}

std::size_t FakeSerialPort::SendAssured(std::string_view bytes) {
  const std::size_t went = Send(bytes);
  if (went > 0) assured.emplace_back(bytes);
  return went;
}

std::size_t FakeSerialPort::Receive(ReceiveQueue& queue) {
  if (!open || away) return 0;
  // Only what the queue took leaves incoming; the rest stays for a later Receive.
  const std::size_t taken = queue.Push(incoming);
  incoming.erase(0, taken);
  return taken;
}

bool FakeSerialPort::TakeReattached() {
  const bool was = reattached;
  reattached = false;
  return was;
}

std::string FakeSerialPort::SentText() const {
  std::string all;
  for (const auto& s : sent) all += s.bytes;
  return all;
}

WaitEnd FakeWaiter::Wait(Millis deadline) {
  // Noted before the step runs, because Tick reads it to learn how far to move the clock.
  lastDeadline = deadline;
  ++waits;
  // Checked before the script, so once ending is set no further step is used up and an empty
  // script no longer throws.
  if (ending) return WaitEnd::kEnding;
  if (steps.empty()) throw ScriptExhausted();
  auto step = std::move(steps.front());
  steps.pop_front();
  step();
  return ending ? WaitEnd::kEnding : WaitEnd::kWoken;
}

FakePlatform::FakePlatform() : serial(clock) {}

FakePlatform& FakePlatform::Key(std::string key) {
  return Then([this, key = std::move(key)] { keyboard.keys.push_back(key); });
}

FakePlatform& FakePlatform::Keys(std::string_view keys) {
  for (char c : keys) Key(std::string(1, c));
  return *this;
}

FakePlatform& FakePlatform::Tick() {
  return Then([this] {
    if (waiter.lastDeadline != Waiter::kNoDeadline) {
      // The clock never runs back: at 500, a deadline of 700 moves it to 700, while one of 300
      // leaves it at 500.
      clock.now = std::max(clock.now, waiter.lastDeadline);
    }
  });
}

FakePlatform& FakePlatform::End() {
  return Then([this] { waiter.ending = true; });
}

FakePlatform& FakePlatform::Arrive(std::string bytes) {
  return Then([this, bytes = std::move(bytes)] { serial.incoming += bytes; });
}

FakePlatform& FakePlatform::Then(std::function<void()> step) {
  waiter.steps.push_back(std::move(step));
  return *this;
}

}  // namespace glzp::platform::fake
