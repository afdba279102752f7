// The rows of the history, as glzpd collects them before they are written: a value's
// change, a command's outcome, an event of the line, the broker or glzpd. Times are
// milliseconds since 1970-01-01 UTC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace glzp::history {

using UtcMillis = std::int64_t;

struct ChangeRow {
  UtcMillis time = 0;
  std::optional<std::int64_t> controller;  // 1..8; none for the clock and the turnout
  std::string parameter;                   // the tag letter
  std::optional<std::string> old;          // none in the first report glzpd saw
  std::string now;
};

struct CommandRow {
  UtcMillis time = 0;
  std::int64_t number = 0;
  std::optional<std::string> user;
  std::optional<std::string> client;
  std::string command;
  std::string outcome;  // queued, sent or refused
  std::optional<std::string> reason;
  std::optional<std::int64_t> poll;
};

struct EventRow {
  UtcMillis time = 0;
  std::string kind;  // line, broker or glzpd
  std::string event;
  std::optional<std::string> detail;
};

using Row = std::variant<ChangeRow, CommandRow, EventRow>;

}  // namespace glzp::history
