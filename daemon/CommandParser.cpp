#include "daemon/CommandParser.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "ui/FieldEditor.h"

namespace glzp::daemon {

namespace {

// The tags in catalogue order (index 1..11); kDispatchTags has the editable ones in
// upper case.
constexpr std::string_view kTags = "AGMELFHUYZW";
constexpr char kDeparture = 'Y';
constexpr char kClock = 'Z';
constexpr char kTurnout = 'W';
constexpr std::string_view kSeconds = ":00";

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsPrintable(char c) {
  return c >= ' ' && c <= '~';
}

int CatalogueIndex(char tag) {
  const std::size_t at = kTags.find(tag);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

bool Editable(char tag) {
  return std::string_view(model::kDispatchTags).find(tag) != std::string_view::npos;
}

// The field's characters: digits left of the separator, then those right of it.
struct FieldShape {
  std::size_t left = 0;
  std::size_t right = 0;
  std::size_t Width() const { return left + right + (right > 0 ? 1 : 0); }
};

FieldShape ShapeOf(std::int16_t format) {
  return {static_cast<std::size_t>(format / 10), static_cast<std::size_t>(format % 10)};
}

// A field text as the field editor leaves it: digits and blanks (the blanks of an
// unfilled field), the ":" where the separator stands, at least one digit; then the
// range check of Enter. Too long a field is out of range when it reads as a number.
std::string_view CheckField(std::string_view text, std::int16_t format, std::int16_t minimum,
                            std::int16_t maximum, bool timeCheck) {
  const FieldShape shape = ShapeOf(format);
  bool digit = false;
  bool numeric = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool separator = shape.right > 0 && i == shape.left;
    if (separator ? c != ':' : !(IsDigit(c) || c == ' ')) numeric = false;
    digit = digit || IsDigit(c);
  }
  if (!numeric || !digit) return kMalformed;
  if (shape.right > 0 ? text.size() != shape.Width() : text.size() > shape.Width()) {
    return shape.right > 0 ? kMalformed : kOutOfRange;
  }
  if (ui::CheckFieldValue(std::string(text), minimum, maximum, timeCheck) !=
      ui::FieldCheck::kAccepted) {
    return kOutOfRange;
  }
  return {};
}

std::string_view CheckCatalogueField(std::string_view text, int index,
                                     const model::ParameterCatalogue& catalogue) {
  const model::CatalogueEntry& entry = catalogue[index];
  return CheckField(text, entry.FieldFormat(), entry.Minimum(), entry.maximum, false);
}

std::string_view CheckTime(std::string_view text) {
  return CheckField(text, model::kTimeFormat, 0, model::kLatestTime, true);
}

ParsedCommand Refused(std::string_view reason) {
  return {{}, std::string(reason)};
}

// "R<controller>, <tag><value>", the comma's blank optional.
ParsedCommand ParseControllerCommand(std::string_view text,
                                     const model::ParameterCatalogue& catalogue) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return Refused(kMalformed);
  const std::string_view controller = text.substr(1, comma - 1);
  std::string_view rest = text.substr(comma + 1);
  if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  if (const std::string_view why =
          CheckField(controller, model::kControllerFormat, model::kFirstController,
                     model::kLastController, false);
      !why.empty()) {
    return Refused(why);
  }
  if (rest.empty()) return Refused(kMalformed);
  const char tag = rest.front();
  const std::string_view value = rest.substr(1);
  const int index = CatalogueIndex(tag);
  if (index == 0 || tag == kClock || tag == kTurnout) return Refused(kMalformed);
  if (!Editable(tag)) return Refused(kNotEditable);
  const std::string_view why =
      tag == kDeparture ? CheckTime(value) : CheckCatalogueField(value, index, catalogue);
  if (!why.empty()) return Refused(why);
  return {"R" + std::string(controller) + ", " + tag + std::string(value), {}};
}

ParsedCommand ParseClockCommand(std::string_view time) {
  const std::size_t hhmm = ShapeOf(model::kTimeFormat).Width();
  if (time.size() > hhmm) {
    const std::string_view seconds = time.substr(hhmm);
    if (seconds.size() != kSeconds.size() || seconds.front() != ':') return Refused(kMalformed);
    if (seconds != kSeconds) return Refused(kOutOfRange);  // the console sets whole minutes
    time = time.substr(0, hhmm);
  }
  if (const std::string_view why = CheckTime(time); !why.empty()) return Refused(why);
  return {std::string(1, kClock) + std::string(time) + std::string(kSeconds), {}};
}

ParsedCommand CheckBytes(std::string_view text) {
  if (text.size() > kMaxCommand) return Refused(kOverLong);
  if (!std::all_of(text.begin(), text.end(), IsPrintable)) return Refused(kBinary);
  return {};
}

}  // namespace

ParsedCommand ParseCommand(std::string_view text, const model::ParameterCatalogue& catalogue) {
  if (ParsedCommand bytes = CheckBytes(text); !bytes.Ok()) return bytes;
  if (text.empty()) return Refused(kMalformed);
  switch (text.front()) {
    case 'R':
      return ParseControllerCommand(text, catalogue);
    case kClock:
      return ParseClockCommand(text.substr(1));
    case kTurnout: {
      const std::string_view why =
          CheckCatalogueField(text.substr(1), CatalogueIndex(kTurnout), catalogue);
      if (!why.empty()) return Refused(why);
      return {std::string(text), {}};
    }
    default:
      return Refused(kMalformed);
  }
}

ParsedCommand ParseSetValue(const SetTarget& target, std::string_view value,
                            const model::ParameterCatalogue& catalogue) {
  if (ParsedCommand bytes = CheckBytes(value); !bytes.Ok()) return bytes;
  switch (target.kind) {
    case SetTarget::Kind::kClock:
      return ParseCommand(std::string(1, kClock) + std::string(value), catalogue);
    case SetTarget::Kind::kTurnout:
      return ParseCommand(std::string(1, kTurnout) + std::string(value), catalogue);
    case SetTarget::Kind::kParameter:
      break;
  }
  // One level each: a level such as "3, G5" must not become a second command.
  if (target.controller.size() != 1 || target.parameter.size() != 1) {
    const bool number = !target.controller.empty() &&
                        std::all_of(target.controller.begin(), target.controller.end(), IsDigit);
    return Refused(number && target.parameter.size() == 1 ? kOutOfRange : kMalformed);
  }
  const char tag = target.parameter.front();
  if (tag == kClock || tag == kTurnout) return Refused(kMalformed);
  return ParseCommand("R" + target.controller + ", " + tag + std::string(value), catalogue);
}

std::string Printable(std::string_view text, std::size_t limit) {
  std::string shown;
  for (const char c : text.substr(0, limit)) {
    if (IsPrintable(c) && c != '\\') {
      shown.push_back(c);
      continue;
    }
    std::array<char, 5> escaped{};
    std::snprintf(escaped.data(), escaped.size(), "\\x%02X", static_cast<unsigned char>(c));
    shown += escaped.data();
  }
  if (text.size() > limit) shown += "...";
  return shown;
}

}  // namespace glzp::daemon
