/*
 * Checks the simulated central unit through its text interface: commands go in with Apply, time
 * passes with AdvanceSecond, and the effect is read from the report, the clock text or a
 * controller's values. A report is split at its carriage returns into one line per controller,
 * followed by a line for clock and turnout. No state passes between tests, since each builds its
 * own unit and starts from the same initial values.
 */
#include "sim/CentralUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace glzp::sim {
namespace {

// Cuts at each carriage return and drops it, so "R1\rZ2\r" gives "R1" and "Z2". Text after the
// last return is not handed back but fails the expectation at the end.
std::vector<std::string> Lines(const std::string& report) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t cr = report.find('\r'); cr != std::string::npos; cr = report.find('\r', from)) {
    lines.push_back(report.substr(from, cr - from));
    from = cr + 1;
  }
  EXPECT_EQ(from, report.size()) << "the report ends in a carriage return";
  return lines;
}

TEST(CentralUnit, ReportsEveryControllerThenClockAndTurnout) {
  const std::vector<std::string> lines = Lines(CentralUnit().Report());
  ASSERT_EQ(lines.size(), 9U);
  EXPECT_EQ(lines[0], "R1,A3,G5,M15,E0,L0,F0,H10,U0,Y06:30");
  EXPECT_EQ(lines[2], "R3,A7,G20,M14,E0,L0,F0,H5,U0");  // no departure time set
  for (int n = 1; n <= kControllers; ++n) {
    const std::string& line = lines[static_cast<std::size_t>(n - 1)];
    EXPECT_EQ(line.substr(0, 1), "R");
    // Two characters cover the number and its comma, which works only while controller numbers
    // have a single digit.
    EXPECT_EQ(line.substr(1, 2), std::to_string(n) + ",");
  }
  EXPECT_EQ(lines[8], "Z06:00:00,W1");
}

struct CommandCase {
  const char* command;
  std::size_t line;  // of the report, 0-based
  const char* expected;
};

// The whole line is compared, so a command that also disturbed a neighbouring field of that
// controller would fail.
TEST(CentralUnit, AppliesTheConsolesCommandTexts) {
  const CommandCase cases[] = {
      {"R3, A12", 2, "R3,A12,G20,M14,E0,L0,F0,H5,U0"},
      {"R1, G7 ", 0, "R1,A3,G7,M15,E0,L0,F0,H10,U0,Y06:30"},  // the field's trailing blank
      {"R2, M2", 1, "R2,A12,G10,M2,E1,L0,F0,H20,U5,Y06:45"},
      {"R4, F15", 3, "R4,A24,G3,M10,E2,L0,F15,H15,U10,Y07:10"},
      {"R5, H99", 4, "R5,A0,G1,M15,E0,L0,F0,H99,U0"},
      {"R6, U0", 5, "R6,A41,G8,M15,E0,L0,F0,H30,U0,Y07:25"},
      {"R3, Y06:45", 2, "R3,A7,G20,M14,E0,L0,F0,H5,U0,Y06:45"},
      {"R1, Y  :  ", 0, "R1,A3,G5,M15,E0,L0,F0,H10,U0"},  // blanks clear the time
      {"R8,A0,G99", 7, "R8,A0,G99,M15,E0,L0,F0,H0,U0,Y08:00"},
      {"Z14:30:00", 8, "Z14:30:00,W1"},
      {"W640", 8, "Z06:00:00,W640"},
      {"W  1", 8, "Z06:00:00,W1"},
  };
  for (const CommandCase& c : cases) {
    // A fresh unit for each command, so that no case builds on the values an earlier one set.
    CentralUnit unit;
    unit.Apply(c.command);
    EXPECT_EQ(Lines(unit.Report())[c.line], c.expected) << '"' << c.command << '"';
  }
}

TEST(CentralUnit, IgnoresWhatIsOutOfRangeOrNamesNoController) {
  const char* const cases[] = {
      ", A12",        // no controller named
      "A12",          //
      "R9, A12",      // controllers 1..8
      "R0, A12",      //
      "R3, A81",      // A 0..80
      "R3, G0",       // G 1..99
      "R3, M16",      // M 2..15
      "R3, E5",       // the central unit's own values
      "R3, L4",       //
      "R3, A1x",      // not a number
      "R3, A123456",  //
      "R3, Y24:00",   // not a time of day
      "R3, Y6:45",    //
      "Z12:60:00",    //
      "Z1430",        //
      "W0",           // turnouts 1..640
      "W641",         //
      "X5",           // unknown field
      "",             //
  };
  // Comparing full reports also catches a bad command that changes some other controller, the
  // clock or the turnout.
  const std::string untouched = CentralUnit().Report();
  for (const char* command : cases) {
    CentralUnit unit;
    unit.Apply(command);
    EXPECT_EQ(unit.Report(), untouched) << '"' << command << '"';
  }
}

TEST(CentralUnit, ClockRunsAndWrapsAtMidnight) {
  CentralUnit unit;
  unit.Apply("Z23:59:58");
  unit.AdvanceSecond();
  EXPECT_EQ(unit.ClockText(), "23:59:59");
  unit.AdvanceSecond();
  EXPECT_EQ(unit.ClockText(), "00:00:00");
}

TEST(CentralUnit, LocomotivesRunUpToTheirTopStepAndBackToAHalt) {
  CentralUnit unit;
  // One slot more than there are controllers, so the number 1 to 8 is the index itself; slot 0
  // stays unused.
  std::array<int, kControllers + 1> highest{};
  std::array<bool, kControllers + 1> haltedAfterRunning{};
  for (int second = 0; second < 400; ++second) {
    unit.AdvanceSecond();
    for (int n = 1; n <= kControllers; ++n) {
      const int step = unit.At(n).values[kSpeedStep];
      ASSERT_LE(step, unit.At(n).values[kMaxStep]);
      highest[static_cast<std::size_t>(n)] = std::max(highest[static_cast<std::size_t>(n)], step);
      // Step 0 counts as a halt only after a higher step was seen; otherwise standing still before
      // the first run would pass.
      if (step == 0 && highest[static_cast<std::size_t>(n)] > 0) {
        haltedAfterRunning[static_cast<std::size_t>(n)] = true;
      }
    }
  }
  EXPECT_EQ(highest[1], 15);  // its maximum
  EXPECT_EQ(highest[4], 6);   // its fixed speed step
  EXPECT_EQ(highest[5], 0);   // no locomotive
  // Controller 5 is left out because it never leaves step 0, so its flag cannot be set.
  for (const int n : {1, 2, 3, 4, 6, 7, 8})
    EXPECT_TRUE(haltedAfterRunning[static_cast<std::size_t>(n)]) << n;
}

TEST(CentralUnit, ALoweredMaximumHoldsARunningLocomotiveAtOnce) {
  CentralUnit unit;
  // Stops at step 10 or after 60 seconds, so a locomotive that never gets going fails the
  // assertion below instead of looping forever.
  for (int second = 0; second < 60 && unit.At(1).values[kSpeedStep] < 10; ++second) {
    unit.AdvanceSecond();
  }
  ASSERT_GE(unit.At(1).values[kSpeedStep], 10);
  unit.Apply("R1, M4");
  unit.AdvanceSecond();
  // From step 10 or more to 4 or less within one second: slowing by single steps would not be
  // enough.
  EXPECT_LE(unit.At(1).values[kSpeedStep], 4);
}

}  // namespace
}  // namespace glzp::sim
