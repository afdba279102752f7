// The fake PC for tests: a screen to inspect, scripted keys, a serial port with bytes
// in and out, and a clock that only the script moves. The waiter runs one scripted
// step per wait; when the script is used up it throws ScriptExhausted, so a test that
// would wait forever ends instead. A request to end is a step too: from it on every
// wait says so, as a signal pipe stays readable.
#pragma once

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/runtime/Platform.h"

namespace glzp::platform::fake {

struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("fake script exhausted") {}
};

class FakeKeyboard : public Keyboard {
 public:
  std::string ReadKey() override;
  std::deque<std::string> keys;
};

class FakeClock : public Clock {
 public:
  Millis Now() const override { return now; }
  Millis now = 0;
};

// Sent bytes with the clock time at which they went out.
struct SentBytes {
  Millis time;
  std::string bytes;
};

class FakeSerialPort : public SerialPort {
 public:
  explicit FakeSerialPort(const Clock& clock) : clock(clock) {}
  bool Open(const DeviceSettings& settings) override;
  void Release() override;
  bool IsOpen() const override { return open; }
  std::size_t Send(std::string_view bytes) override;
  // Sends as Send, and notes the bytes in assured.
  std::size_t SendAssured(std::string_view bytes) override;
  std::size_t Receive(ReceiveQueue& queue) override;
  bool TakeReattached() override;
  bool WakesForInput() const override { return wakesForInput; }

  // The device goes away (nothing in or out) and comes back, as a pulled adapter.
  void Vanish() { away = true; }
  void Reattach() {
    away = false;
    reattached = true;
  }

  // All bytes sent so far, joined.
  std::string SentText() const;

  bool openSucceeds = true;  // what the next Open does
  bool open = false;
  bool away = false;           // the device has vanished
  bool reattached = false;     // came back since the link last asked
  bool wakesForInput = false;  // the program is woken for what arrives (a burst)
  int openCalls = 0;
  int releaseCalls = 0;
  std::vector<DeviceSettings> opened;  // the settings of every Open
  std::vector<SentBytes> sent;
  std::vector<std::string> assured;  // the sends that must reach the far end
  std::string incoming;              // bytes the central unit has sent, not yet received

 private:
  const Clock& clock;
};

// Every reported line event, in order.
struct ReportedEvent {
  LineEvent event;
  std::string detail;
  bool operator==(const ReportedEvent&) const = default;
};
class FakeLineEvents : public LineEvents {
 public:
  void Report(LineEvent event, std::string_view detail) override {
    reported.push_back(ReportedEvent{event, std::string(detail)});
  }
  std::vector<ReportedEvent> reported;
};

class FakeWaiter : public Waiter {
 public:
  WaitEnd Wait(Millis deadline) override;
  std::deque<std::function<void()>> steps;
  bool ending = false;  // asked to end: this wait and every later one say kEnding
  Millis lastDeadline = kNoDeadline;
  int waits = 0;
};

// Everything together, with helpers that append script steps.
struct FakePlatform {
  FakePlatform();
  Platform Get() { return Platform{screen, keyboard, serial, clock, waiter, events}; }

  // A key pressed during the next wait.
  FakePlatform& Key(std::string key);
  // Several one-character keys, one per wait.
  FakePlatform& Keys(std::string_view keys);
  // The clock moves on to the deadline of the wait (the next tick).
  FakePlatform& Tick();
  // The process is asked to end (a signal) during the next wait.
  FakePlatform& End();
  // Characters from the central unit arrive during the next wait.
  FakePlatform& Arrive(std::string bytes);
  // Any other step.
  FakePlatform& Then(std::function<void()> step);

  Screen screen;
  FakeKeyboard keyboard;
  FakeClock clock;
  FakeSerialPort serial;
  FakeWaiter waiter;
  FakeLineEvents events;
};

}  // namespace glzp::platform::fake
