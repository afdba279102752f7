/*
 * Checks command text and gives back either the line to send or one refusal word. ParseCommand
 * checks the bytes first, then chooses the form by the first character; ParseSetValue builds such
 * a line from a topic and a plain value and hands it to ParseCommand, so both ways in obey the
 * same rules. The helpers report a refusal as a non-empty string, and an empty one means accepted.
 * Nothing is stored between calls.
 */
#include "daemon/CommandParser.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "model/FieldCheck.h"

namespace glzp::daemon {

namespace {

constexpr char kController = model::kControllerTag;
constexpr char kClock = model::kClockTag;
constexpr char kTurnout = model::kTurnoutTag;
constexpr std::string_view kSeconds = ":00";

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Comparing with both ends also settles bytes from 0x80 up: where char is signed they are negative
// and fall below the blank, elsewhere they lie above the tilde.
bool IsPrintable(char c) {
  return c >= ' ' && c <= '~';
}

// A field text as the field editor leaves it, then the range check of Enter. Too long a
// field is out of range when it reads as a number.
std::string_view CheckField(std::string_view text, const model::FieldSpec& field) {
  switch (model::CheckFieldForm(text, field.format)) {
    case model::FieldForm::kMalformed:
      return kMalformed;
    case model::FieldForm::kTooWide:
      return kOutOfRange;
    case model::FieldForm::kWellFormed:
      break;
  }
  // Reached only with a well-formed text, so the value check never sees one that is malformed or
  // too wide.
  if (model::CheckFieldValue(text, field.minimum, field.maximum, field.timeCheck) !=
      model::FieldCheck::kAccepted) {
    return kOutOfRange;
  }
  return {};
}

std::string_view CheckTime(std::string_view text) {
  return CheckField(text, model::kTimeField);
}

ParsedCommand Refused(std::string_view reason) {
  return {{}, std::string(reason)};
}

// "R<controller>, <tag><value>", the comma's blank optional.
ParsedCommand ParseControllerCommand(std::string_view text,
                                     const model::ParameterCatalogue& catalogue) {
  // In "R3, G77" the comma is at 2, so the controller is the one character after the R. The text
  // begins with R, so the comma is at 1 or later and comma - 1 cannot wrap round.
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return Refused(kMalformed);
  const std::string_view controller = text.substr(1, comma - 1);
  std::string_view rest = text.substr(comma + 1);
  // Just one blank is dropped; a second would be taken as the tag.
  if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  if (const std::string_view why = CheckField(controller, model::kControllerField); !why.empty()) {
    return Refused(why);
  }
  if (rest.empty()) return Refused(kMalformed);
  const char tag = rest.front();
  const std::string_view value = rest.substr(1);
  const int index = model::CatalogueIndex(tag);
  // The clock and the turnout have catalogue rows too, so a known index is not enough: they have
  // command forms of their own and belong to no controller.
  if (index == 0 || tag == kClock || tag == kTurnout) return Refused(kMalformed);
  if (!model::RowOf(index).menuKey) return Refused(kNotEditable);
  if (const std::string_view why = CheckField(value, catalogue.FieldOf(index)); !why.empty()) {
    return Refused(why);
  }
  // Put together anew instead of copied, so "R3,G77" goes out with its blank as "R3, G77".
  return {kController + std::string(controller) + ", " + tag + std::string(value), {}};
}

// Takes the text after the tag. "12:30:15" leaves ":15", which has the right shape but is out of
// range; "12:30:5" leaves ":5", which is malformed. Without seconds the text goes straight to the
// time check.
ParsedCommand ParseClockCommand(std::string_view time) {
  const std::size_t hhmm = model::FieldWidth(model::kTimeFormat);
  if (time.size() > hhmm) {
    const std::string_view seconds = time.substr(hhmm);
    if (seconds.size() != kSeconds.size() || seconds.front() != ':') return Refused(kMalformed);
    if (seconds != kSeconds) return Refused(kOutOfRange);  // the console sets whole minutes
    time = time.substr(0, hhmm);
  }
  if (const std::string_view why = CheckTime(time); !why.empty()) return Refused(why);
  return {std::string(1, kClock) + std::string(time) + std::string(kSeconds), {}};
}

// Length comes first, so a text both too long and binary is refused as too long. A carriage return
// is not printable, so no text can end its line early and start another command. An empty text
// passes here.
ParsedCommand CheckBytes(std::string_view text) {
  if (text.size() > kMaxCommand) return Refused(kOverLong);
  if (!std::all_of(text.begin(), text.end(), IsPrintable)) return Refused(kBinary);
  return {};
}

}  // namespace

ParsedCommand ParseCommand(std::string_view text, const model::ParameterCatalogue& catalogue) {
  if (ParsedCommand bytes = CheckBytes(text); !bytes.Ok()) return bytes;
  // Must stand before front(), which is undefined on an empty text.
  if (text.empty()) return Refused(kMalformed);
  switch (text.front()) {
    case kController:
      return ParseControllerCommand(text, catalogue);
    case kClock:
      return ParseClockCommand(text.substr(1));
    case kTurnout: {
      const std::string_view why =
          CheckField(text.substr(1), catalogue.FieldOf(model::CatalogueIndex(kTurnout)));
      if (!why.empty()) return Refused(why);
      return {std::string(text), {}};
    }
    default:
      return Refused(kMalformed);
  }
}

// The value "77" for controller "3" and parameter "G" becomes "R3, G77". The bytes are checked
// here for the value alone and again in ParseCommand for the whole line, so a value within the
// limit can still make a line that is too long.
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
    // Controller "12" with parameter "G" is a number no controller has, so it is out of range;
    // "x1" is malformed. A single character that is no digit goes on to the field check.
    const bool number = !target.controller.empty() &&
                        std::all_of(target.controller.begin(), target.controller.end(), IsDigit);
    return Refused(number && target.parameter.size() == 1 ? kOutOfRange : kMalformed);
  }
  const char tag = target.parameter.front();
  if (tag == kClock || tag == kTurnout) return Refused(kMalformed);
  return ParseCommand(kController + target.controller + ", " + tag + std::string(value), catalogue);
}

// The limit counts bytes of the input, not of the result: an escaped byte takes four characters,
// and the dots come on top. The backslash is escaped as well, so a typed "\x0D" cannot be mistaken
// for an escaped byte.
std::string Printable(std::string_view text, std::size_t limit) {
  std::string shown;
  for (const char c : text.substr(0, limit)) {
    if (IsPrintable(c) && c != '\\') {
      shown.push_back(c);
      continue;
    }
    // Four characters and the closing null.
    std::array<char, 5> escaped{};
    std::snprintf(escaped.data(), escaped.size(), "\\x%02X", static_cast<unsigned char>(c));
    shown += escaped.data();
  }
  if (text.size() > limit) shown += "...";
  return shown;
}

}  // namespace glzp::daemon
