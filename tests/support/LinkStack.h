// The console's real link stack for integration tests: the tty serial port, the poll
// waiter and the monotonic clock under the event loop, the primitives on a screen
// buffer with a scripted keyboard, the controller table and the link, started as the
// console starts it. RunUntil steps the loop until a condition holds or time is up.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "app/ScreenStatusLine.h"
#include "display/StatusCells.h"
#include "link/CentralUnitLink.h"
#include "model/ControllerTable.h"
#include "model/ParameterCatalogue.h"
#include "platform/base/posix/PosixClock.h"
#include "platform/runtime/EventLoop.h"
#include "platform/runtime/posix/PollWaiter.h"
#include "platform/runtime/posix/PortChoice.h"
#include "platform/terminal/Screen.h"
#include "tests/support/FakePlatform.h"
#include "ui/Ui.h"

namespace glzp::integration {

struct LinkStack {
  // COM1 is device: a tty path or a network name.
  explicit LinkStack(const std::string& device)
      : port(platform::posix::MakeSerialPort(clock, device)), serial(*port) {
    waiter.SetSerialPort(&serial);
    model::InitTables(catalogue, table);
    display::InitStatusCells(cells);
  }

  // Open, arm both handlers, "K0" when the line is up: the console's start-up.
  void Start() {
    link.OpenLink();
    link.ArmReceiveHandler();
    link.ArmTick(1);
    if (link.connectionState == link::ConnectionState::kUp) link.SendLine("K0");
  }

  // Steps the loop until the condition holds (true) or limit ms have passed (false).
  // Each round is the loop's own wait, cut short at the deadline, and every `look` ms
  // when given (as a key pressed that often would: the line is read at each wake-up).
  // After each round, watch (when set) sees the stack.
  bool RunUntil(const std::function<bool()>& condition, platform::Millis limit,
                platform::Millis look = 0) {
    const platform::Millis deadline = clock.Now() + limit;
    while (!condition()) {
      if (clock.Now() >= deadline) return false;
      platform::Millis until = std::min(loop.NextTick(), deadline);
      if (look > 0) until = std::min(until, clock.Now() + look);
      if (waiter.Wait(until) == platform::WaitEnd::kEnding) return false;
      loop.RunDue();
      if (watch) watch();
    }
    return true;
  }
  // Steps the loop for ms milliseconds.
  void RunFor(platform::Millis ms) {
    RunUntil([] { return false; }, ms);
  }

  std::string StatusLine() const { return screen.Text(25, 2, 79); }
  bool ShowsNoConnection() const {
    return StatusLine().find(link::kNoConnection) != std::string::npos;
  }

  platform::posix::PosixClock clock;
  platform::Screen screen;
  platform::fake::FakeKeyboard keyboard;
  std::unique_ptr<platform::posix::PolledPort> port;
  platform::posix::PolledPort& serial;
  platform::posix::PollWaiter waiter{clock};
  platform::EventLoop loop{waiter, clock, serial};
  ui::Ui ui{screen, keyboard, loop};
  app::ScreenStatusLine statusLine{ui};
  model::ParameterCatalogue catalogue;
  model::ControllerTable table;
  display::StatusCells cells;
  link::CentralUnitLink link{serial, loop, statusLine, table};
  std::function<void()> watch;
};

}  // namespace glzp::integration
