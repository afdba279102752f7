// The PC the console runs on, as one bundle of narrow interfaces: the real one built
// by main, fakes in tests.
#pragma once

#include "platform/base/Clock.h"
#include "platform/runtime/Waiter.h"
#include "platform/serial/LineEvents.h"
#include "platform/serial/SerialPort.h"
#include "platform/terminal/Keyboard.h"
#include "platform/terminal/Screen.h"

namespace glzp::platform {

struct Platform {
  Screen& screen;
  Keyboard& keyboard;
  SerialPort& serial;
  Clock& clock;
  Waiter& waiter;
  LineEvents& events;  // what the link and the console report about the line
};

}  // namespace glzp::platform
