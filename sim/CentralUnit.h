// The simulated central unit: eight controllers with their parameters and departure
// times, the layout clock and the last turnout. It applies the console's command lines,
// reports itself as status text, and drives its locomotives a second at a time.
//   Apply          one command line ("R3, A12", "Z14:30:00", "W  1", ...)
//   Report         the status text of all eight controllers, the clock and the turnout
//   AdvanceSecond  the clock and the locomotives' speed steps move on
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/ControllerTable.h"

namespace glzp::sim {

// The layout's size and the tags are the console's (model/ParameterCatalogue.h); a
// controller's parameters are its catalogue's 1..8, in report order.
inline constexpr int kControllers = model::kControllers;
inline constexpr int kParameters = model::kParameters;

enum Parameter {
  kAddress,
  kSpeedChange,
  kMaxStep,
  kSetupRegister,
  kSpeedStep,
  kFixedStep,
  kStopTime,
  kSwitchOver,
};

enum class DrivePhase { kHalt, kAccelerate, kRun, kBrake };

struct Controller {
  std::array<std::int16_t, kParameters> values{};
  std::string departure;  // "hh:mm"; empty while none is set
  DrivePhase phase = DrivePhase::kHalt;
  int countdown = 0;  // seconds until the next step of the drive
};

class CentralUnit {
 public:
  static constexpr int kTurnouts =
      model::EditFieldOf(model::IndexOf(model::TagItem::kTurnout)).maximum;
  static constexpr int kSecondsPerDay = 24 * 60 * 60;

  // The starting layout: the same every time, so tests can rely on it.
  CentralUnit();

  // Applies the fields of one command line (its carriage return removed). Blanks are
  // ignored; a field out of range, or a controller field without a controller, changes
  // nothing.
  void Apply(std::string_view line);
  // One line per controller, then the clock and the turnout; every line ends in CR.
  std::string Report() const;
  void AdvanceSecond();

  // Controllers 1..8.
  const Controller& At(int controller) const;
  // "hh:mm:ss"
  std::string ClockText() const;
  int Turnout() const { return turnout; }

 private:
  void Drive(Controller& controller, int number);

  std::array<Controller, kControllers + 1> controllers{};  // slot 0 unused
  int clockSeconds = 0;
  int turnout = 1;
};

}  // namespace glzp::sim
