// The daemon's command check, in both forms: the first byte picks a command line, or a
// set topic's value for a controller's parameter (the rest is controller/parameter/value,
// split at the first two '/' as the topic's levels are), the clock or the turnout. Same
// input, same answer; a refusal is one of the known reasons and never comes with a line;
// an accepted line is one line of the central unit's grammar, checked here against the
// catalogue on its own (R<controller>, <tag><value> with controller 1..8 and an editable
// tag whose value fits its field and range, Zhh:mm:00, W<turnout>), it is the text as
// given (the command form may only gain the blank after the comma and a clock's ":00"),
// and it reads back as itself.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/CommandParser.h"
#include "fuzz/checks/Checks.h"
#include "model/ControllerTable.h"
#include "model/ParameterCatalogue.h"

namespace glzp::fuzz {

namespace {

using daemon::ParsedCommand;
using daemon::SetTarget;

constexpr std::array<std::string_view, 5> kReasons{daemon::kOverLong, daemon::kBinary,
                                                   daemon::kMalformed, daemon::kOutOfRange,
                                                   daemon::kNotEditable};
// Catalogue indexes: the controller's own parameters and the departure time before the
// clock and the turnout, which are commands of their own.
constexpr int kDepartureIndex = 9;
constexpr int kTurnoutIndex = 11;
constexpr std::string_view kSeconds = ":00";
// "hh:mm": the digits left of the ':', the ':', the digits right of it.
constexpr std::size_t kTimeSeparator = model::kTimeFormat / 10;
constexpr std::size_t kTimeLength = kTimeSeparator + 1 + model::kTimeFormat % 10;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A field as the field editor leaves it: 1..width cells of digits and blanks, one digit
// at least (and the ':' at separator, if any); the digits read as one number.
std::optional<int> FieldNumber(std::string_view text, std::size_t width,
                               std::size_t separator = std::string_view::npos) {
  if (text.empty() || text.size() > width) return std::nullopt;
  int number = 0;
  bool digit = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == separator) {
      if (c != ':') return std::nullopt;
    } else if (IsDigit(c)) {
      number = number * 10 + (c - '0');
      digit = true;
    } else if (c != ' ') {
      return std::nullopt;
    }
  }
  return digit ? std::optional<int>(number) : std::nullopt;
}

bool InRange(std::optional<int> number, int minimum, int maximum) {
  return number && *number >= minimum && *number <= maximum;
}

// "hh:mm", its four digits within the latest time as the field editor bounds them.
bool TimeFits(std::string_view text) {
  return text.size() == kTimeLength &&
         InRange(FieldNumber(text, kTimeLength, kTimeSeparator), 0, model::kLatestTime);
}

bool CatalogueFieldFits(std::string_view text, const model::CatalogueEntry& entry) {
  const int format = entry.FieldFormat();
  if (format % 10 != 0) return false;  // no catalogue number has a separator
  return InRange(FieldNumber(text, static_cast<std::size_t>(format / 10)), entry.Minimum(),
                 entry.maximum);
}

// The catalogue index of a tag the operator may set on a controller, else 0.
int ControllerTagIndex(char tag) {
  const std::string_view tags = model::kDispatchTags;
  for (int index = 1; index <= kDepartureIndex; ++index) {
    if (tags[static_cast<std::size_t>(index - 1)] == tag) return index;
  }
  return 0;
}

std::string CheckControllerLine(std::string_view line, const model::ParameterCatalogue& catalogue) {
  const std::size_t comma = line.find(',');
  if (comma == std::string_view::npos || comma + 2 >= line.size() || line[comma + 1] != ' ') {
    return "a controller line without \", \" and a tag";
  }
  const std::optional<int> controller = FieldNumber(
      line.substr(1, comma - 1), static_cast<std::size_t>(model::kControllerFormat / 10));
  if (!InRange(controller, model::kFirstController, model::kLastController)) {
    return "a controller outside 1..8";
  }
  const int index = ControllerTagIndex(line[comma + 2]);
  if (index == 0) return "a tag that is not editable";
  const std::string_view value = line.substr(comma + 3);
  const bool fits =
      index == kDepartureIndex ? TimeFits(value) : CatalogueFieldFits(value, catalogue[index]);
  return fits ? std::string() : "a value outside its field or range";
}

// One line of the central unit's grammar, within the catalogue's ranges.
std::string CheckLine(std::string_view line, const model::ParameterCatalogue& catalogue) {
  if (line.empty()) return "an empty line";
  if (line.size() > daemon::kMaxCommand) return "a line over the longest command";
  for (const char c : line) {
    if (c < ' ' || c > '~') return "a line holding a byte outside printable ASCII";
  }
  const std::string_view rest = line.substr(1);
  switch (line.front()) {
    case 'R':
      return CheckControllerLine(line, catalogue);
    case 'Z':
      if (!rest.ends_with(kSeconds) || !TimeFits(rest.substr(0, rest.size() - kSeconds.size()))) {
        return "a clock line that is not Zhh:mm:00 within the day";
      }
      return {};
    case 'W':
      if (!CatalogueFieldFits(rest, catalogue[kTurnoutIndex])) return "a turnout out of range";
      return {};
    default:
      return "a line that is no command";
  }
}

// What the command form may do to the text: add the blank after a controller's comma, or
// a clock's seconds.
bool TakenAsGiven(std::string_view text, std::string_view line) {
  if (text == line) return true;
  if (line.front() == 'R') {
    const std::size_t comma = line.find(", ");
    std::string without(line);
    without.erase(comma + 1, 1);
    return text == without;
  }
  return line.front() == 'Z' && std::string(text) + std::string(kSeconds) == line;
}

bool Same(const ParsedCommand& a, const ParsedCommand& b) {
  return a.line == b.line && a.refusal == b.refusal;
}

std::string CheckParsed(const ParsedCommand& parsed, const model::ParameterCatalogue& catalogue) {
  if (!parsed.Ok()) {
    if (!parsed.line.empty()) return "a refusal that comes with a line";
    for (const std::string_view reason : kReasons) {
      if (parsed.refusal == reason) return {};
    }
    return "refused for an unknown reason \"" + parsed.refusal + "\"";
  }
  if (std::string broken = CheckLine(parsed.line, catalogue); !broken.empty()) {
    return "accepted " + daemon::Printable(parsed.line, 64) + ": " + broken;
  }
  if (!Same(daemon::ParseCommand(parsed.line, catalogue), parsed)) {
    return "the line " + parsed.line + " does not read back as itself";
  }
  return {};
}

std::string CheckCommandForm(std::string_view text, const model::ParameterCatalogue& catalogue) {
  const ParsedCommand parsed = daemon::ParseCommand(text, catalogue);
  if (!Same(parsed, daemon::ParseCommand(text, catalogue))) return "two answers to one text";
  if (std::string broken = CheckParsed(parsed, catalogue); !broken.empty()) return broken;
  if (text.size() > daemon::kMaxCommand && parsed.refusal != daemon::kOverLong) {
    return "an over-long text not refused as over-long";
  }
  if (parsed.Ok() && !TakenAsGiven(text, parsed.line)) {
    return "the text " + daemon::Printable(text, 64) + " went out as " + parsed.line;
  }
  return {};
}

// The line a set topic's value gives: the topic's levels and the value as they came.
bool BuiltFrom(const SetTarget& target, std::string_view value, const std::string& line) {
  const std::string given(value);
  switch (target.kind) {
    case SetTarget::Kind::kClock:
      return line == "Z" + given || line == "Z" + given + std::string(kSeconds);
    case SetTarget::Kind::kTurnout:
      return line == "W" + given;
    case SetTarget::Kind::kParameter:
      break;
  }
  return line == "R" + target.controller + ", " + target.parameter + given;
}

std::string CheckSetForm(const SetTarget& target, std::string_view value,
                         const model::ParameterCatalogue& catalogue) {
  const ParsedCommand parsed = daemon::ParseSetValue(target, value, catalogue);
  if (!Same(parsed, daemon::ParseSetValue(target, value, catalogue))) {
    return "two answers to one value";
  }
  if (std::string broken = CheckParsed(parsed, catalogue); !broken.empty()) return broken;
  if (parsed.Ok() && !BuiltFrom(target, value, parsed.line)) {
    return "the value " + daemon::Printable(value, 64) + " went out as " + parsed.line;
  }
  return {};
}

// The text up to the next '/' (all of it when there is none), taken off the front.
std::string NextLevel(std::string_view& rest) {
  const std::size_t slash = rest.find('/');
  std::string level(rest.substr(0, slash));
  rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
  return level;
}

}  // namespace

std::string CheckCommandParser(Input input) {
  model::ParameterCatalogue catalogue;
  model::ControllerTable table;
  model::InitTables(catalogue, table);
  if (input.empty()) return CheckCommandForm({}, catalogue);
  std::string_view rest(reinterpret_cast<const char*>(input.data()) + 1, input.size() - 1);
  SetTarget target;
  switch (input[0] % 4) {
    case 0:
      return CheckCommandForm(rest, catalogue);
    case 1:
      target.controller = NextLevel(rest);
      target.parameter = NextLevel(rest);
      break;
    case 2:
      target.kind = SetTarget::Kind::kClock;
      break;
    default:
      target.kind = SetTarget::Kind::kTurnout;
      break;
  }
  return CheckSetForm(target, rest, catalogue);
}

}  // namespace glzp::fuzz
