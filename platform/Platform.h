// The PC the console runs on, as one bundle of narrow interfaces: the real one built
// by main, fakes in tests.
#pragma once

#include "platform/Clock.h"
#include "platform/Keyboard.h"
#include "platform/LineEvents.h"
#include "platform/Screen.h"
#include "platform/SerialPort.h"
#include "platform/Waiter.h"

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
