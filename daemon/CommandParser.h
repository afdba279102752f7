// The daemon's one check of every command before the line: a command line as a console
// sends it ("R3, G77", "R3, Y12:30", "Z12:30:00", "W123"), or a plain value on a set
// topic. Controller 1..8, an editable parameter, the field's width and the range the
// field editor accepts, from the parameter catalogue. Pure.
//   ParseCommand   a command line: the line to send, or why not
//   ParseSetValue  a plain value for a controller's parameter, the clock or the turnout
//   Printable      the text with every byte outside printable ASCII as \xNN, for logs
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "model/ParameterCatalogue.h"
#include "protocol/AnswerWords.h"

namespace glzp::daemon {

inline constexpr std::size_t kMaxCommand = 32;  // bytes; a console's longest is 10

// The reasons of a refusal, as the event gives them.
using protocol::kBinary;
using protocol::kMalformed;
using protocol::kNotEditable;
using protocol::kOutOfRange;
using protocol::kOverLong;

// line (the bytes for the line, without the carriage return), or else the refusal.
struct [[nodiscard]] ParsedCommand {
  std::string line;
  std::string refusal;
  bool Ok() const { return refusal.empty(); }
};

// What a set topic names: a controller's parameter (controller 1..8 as the topic gives
// it, parameter its letter), the clock or the turnout.
struct SetTarget {
  enum class Kind { kParameter, kClock, kTurnout };
  Kind kind = Kind::kParameter;
  std::string controller;  // the topic level, unchecked
  std::string parameter;   // the topic level, unchecked
};

// A checked command line goes to the line as it came, except that a clock without its
// seconds gets ":00" as the console sends it.
ParsedCommand ParseCommand(std::string_view text, const model::ParameterCatalogue& catalogue);
// The value as a plain number ("77", "640") or "hh:mm" (the clock also "hh:mm:00"); the
// line is the one the console would send for it ("R3, G77", "Z12:30:00").
ParsedCommand ParseSetValue(const SetTarget& target, std::string_view value,
                            const model::ParameterCatalogue& catalogue);

std::string Printable(std::string_view text, std::size_t limit);

}  // namespace glzp::daemon
