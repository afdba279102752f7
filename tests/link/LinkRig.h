// Test rig for the link: the event loop, a status line, the controller table and the
// link wired onto the fake platform, started as the console starts it (open, arm the
// receive handler, arm the one-second tick). Also a comparison of whole tables.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "link/CentralUnitLink.h"
#include "model/ControllerTable.h"
#include "model/ParameterCatalogue.h"
#include "platform/runtime/EventLoop.h"
#include "tests/support/FakePlatform.h"
#include "tests/support/FakeStatusLine.h"

namespace glzp::link {

struct LinkRig {
  explicit LinkRig(bool portOpens = true) {
    model::InitTables(catalogue, table);
    link.refreshChanged = [this] { ++refreshes; };
    fake.serial.openSucceeds = portOpens;
    link.OpenLink();
    link.ArmReceiveHandler();
    link.ArmTick(1);
  }

  // One wait in which the clock reaches the next tick.
  void Tick() {
    fake.Tick();
    loop.WaitRound();
  }
  void Ticks(int count) {
    for (int i = 0; i < count; ++i) Tick();
  }
  // One wait in which the central unit's bytes arrive (no tick falls due).
  void Arrive(std::string bytes) {
    fake.Arrive(std::move(bytes));
    loop.WaitRound();
  }

  // What went out on the line since the last call.
  std::string TakeSent() {
    std::string text = fake.serial.SentText();
    fake.serial.sent.clear();
    return text;
  }
  bool StatusBlank() const { return statusLine.text.empty(); }
  bool StatusShows(std::string_view text) const {
    return statusLine.text.find(text) != std::string::npos;
  }

  platform::fake::FakePlatform fake;
  platform::EventLoop loop{fake.waiter, fake.clock, fake.serial};
  FakeStatusLine statusLine;
  model::ParameterCatalogue catalogue;
  model::ControllerTable table;
  CentralUnitLink link{fake.serial, loop, statusLine, table};
  int refreshes = 0;
};

// The members the status parser writes: the whole table (the shown copies and the
// positions are the display's, out of the parser's reach).
inline auto ReportedMembers(const model::ControllerTable& t) {
  return std::tie(t.reportedValue, t.reportedDeparture, t.reportedClock, t.reportedTurnout,
                  t.currentController);
}

inline bool SameTable(const model::ControllerTable& a, const model::ControllerTable& b) {
  return ReportedMembers(a) == ReportedMembers(b);
}

}  // namespace glzp::link
