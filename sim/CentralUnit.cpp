#include "sim/CentralUnit.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/base/TextFields.h"

namespace glzp::sim {

namespace {

// A parameter takes the catalogue's range; those without a menu key (E and L) are the
// central unit's own and cannot be set.
bool Settable(int parameter, int number) {
  const model::CatalogueRow& row = model::RowOf(parameter);
  const model::FieldSpec field = model::EditFieldOf(parameter);
  return row.menuKey && number >= field.minimum && number <= field.maximum;
}

struct StartingController {
  std::array<std::int16_t, kParameters> values;
  const char* departure;
};
constexpr std::array<StartingController, kControllers> kLayout{{
    {{3, 5, 15, 0, 0, 0, 10, 0}, "06:30"},
    {{12, 10, 12, 1, 0, 0, 20, 5}, "06:45"},
    {{7, 20, 14, 0, 0, 0, 5, 0}, ""},
    {{24, 3, 10, 2, 0, 6, 15, 10}, "07:10"},
    {{0, 1, 15, 0, 0, 0, 0, 0}, ""},  // no locomotive on this controller
    {{41, 8, 15, 0, 0, 0, 30, 0}, "07:25"},
    {{55, 15, 9, 4, 0, 0, 12, 20}, ""},
    {{80, 1, 15, 0, 0, 0, 0, 0}, "08:00"},
}};

constexpr int kStartClock = 6 * 60 * 60;
constexpr int kRunSeconds = 8;      // at speed, plus the controller's number
constexpr int kShortestHalt = 2;    // also when the stop time is 0
constexpr int kSlowerPerStep = 25;  // speed change per extra second between steps
constexpr std::size_t kMaxDigits = 5;

std::optional<int> Number(std::string_view digits) {
  return platform::DigitsValue(digits, kMaxDigits);
}

// Seconds since midnight of "hh:mm" (or "hh:mm:ss" when seconds are allowed).
std::optional<int> TimeOfDay(std::string_view text, bool withSeconds) {
  const std::size_t parts = withSeconds && text.size() == 8 ? 3 : 2;
  if (text.size() != parts * 3 - 1) return std::nullopt;
  constexpr std::array<int, 3> kLimits{24, 60, 60};
  int seconds = 0;
  for (std::size_t i = 0; i < parts; ++i) {
    if (i > 0 && text[i * 3 - 1] != ':') return std::nullopt;
    const std::optional<int> part = Number(text.substr(i * 3, 2));
    if (!part || *part >= kLimits[i]) return std::nullopt;
    seconds = seconds * 60 + *part;
  }
  return parts == 2 ? seconds * 60 : seconds;
}

std::string TwoDigits(int value) {
  return std::string{static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

}  // namespace

CentralUnit::CentralUnit() : clockSeconds(kStartClock) {
  for (int n = 1; n <= kControllers; ++n) {
    const StartingController& start = kLayout[static_cast<std::size_t>(n - 1)];
    Controller& controller = controllers[static_cast<std::size_t>(n)];
    controller.values = start.values;
    controller.departure = start.departure;
    controller.countdown = n;  // the locomotives do not all start at once
  }
}

void CentralUnit::Apply(std::string_view line) {
  std::string compact;
  for (const char c : line) {
    if (c != ' ') compact.push_back(c);
  }
  int current = 0;  // no controller named yet
  for (const std::string_view field : platform::SplitFields(compact)) {
    if (field.empty()) continue;
    const char tag = field[0];
    const std::string_view value = field.substr(1);
    const std::optional<int> number = Number(value);
    if (tag == model::kControllerTag) {
      current = number && *number >= 1 && *number <= kControllers ? *number : 0;
      continue;
    }
    if (tag == model::kClockTag) {
      if (const auto time = TimeOfDay(value, true)) clockSeconds = *time;
      continue;
    }
    if (tag == model::kTurnoutTag) {
      if (number && *number >= 1 && *number <= kTurnouts) turnout = *number;
      continue;
    }
    if (current == 0) continue;
    Controller& controller = controllers[static_cast<std::size_t>(current)];
    if (tag == model::kDepartureTag) {
      // A departure time of blanks (":" once they are gone) clears it.
      if (value == ":") controller.departure.clear();
      if (TimeOfDay(value, false)) controller.departure = value;
      continue;
    }
    const int parameter = model::CatalogueIndex(tag);  // 1..8 here: Y, Z and W are taken
    if (parameter == 0 || !number || !Settable(parameter, *number)) continue;
    controller.values[static_cast<std::size_t>(parameter - 1)] = static_cast<std::int16_t>(*number);
  }
}

std::string CentralUnit::Report() const {
  std::string text;
  for (int n = 1; n <= kControllers; ++n) {
    const Controller& controller = At(n);
    text += model::kControllerTag + std::to_string(n);
    for (int p = 1; p <= kParameters; ++p) {
      text += ',';
      text += model::TagOf(p);
      text += std::to_string(controller.values[static_cast<std::size_t>(p - 1)]);
    }
    if (!controller.departure.empty()) {
      text += ',';
      text += model::kDepartureTag + controller.departure;
    }
    text += '\r';
  }
  text +=
      model::kClockTag + ClockText() + ',' + model::kTurnoutTag + std::to_string(turnout) + '\r';
  return text;
}

void CentralUnit::AdvanceSecond() {
  clockSeconds = (clockSeconds + 1) % kSecondsPerDay;
  for (int n = 1; n <= kControllers; ++n) Drive(controllers[static_cast<std::size_t>(n)], n);
}

// Halt for the stop time, accelerate a step at a time up to the fixed or the maximum
// speed step, run a while, brake to 0, and again.
void CentralUnit::Drive(Controller& controller, int number) {
  auto& values = controller.values;
  std::int16_t& step = values[kSpeedStep];
  if (values[kAddress] == 0) {
    step = 0;
    return;
  }
  const std::int16_t top =
      values[kFixedStep] > 0 ? std::min(values[kFixedStep], values[kMaxStep]) : values[kMaxStep];
  step = std::min(step, top);  // a lowered maximum takes effect at once
  if (--controller.countdown > 0) return;
  const int stepEvery = 1 + values[kSpeedChange] / kSlowerPerStep;
  controller.countdown = stepEvery;
  switch (controller.phase) {
    case DrivePhase::kHalt:
      controller.phase = DrivePhase::kAccelerate;
      break;
    case DrivePhase::kAccelerate:
      step = step < top ? static_cast<std::int16_t>(step + 1) : top;
      if (step == top) {
        controller.phase = DrivePhase::kRun;
        controller.countdown = kRunSeconds + number;
      }
      break;
    case DrivePhase::kRun:
      controller.phase = DrivePhase::kBrake;
      break;
    case DrivePhase::kBrake:
      if (step > 0) --step;
      if (step == 0) {
        controller.phase = DrivePhase::kHalt;
        controller.countdown = std::max<int>(kShortestHalt, values[kStopTime]);
      }
      break;
  }
}

const Controller& CentralUnit::At(int controller) const {
  return controllers[static_cast<std::size_t>(std::clamp(controller, 1, kControllers))];
}

std::string CentralUnit::ClockText() const {
  return TwoDigits(clockSeconds / 3600) + ':' + TwoDigits(clockSeconds / 60 % 60) + ':' +
         TwoDigits(clockSeconds % 60);
}

}  // namespace glzp::sim
