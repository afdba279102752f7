// What glzp-history reads out of the record: one row of the evening (a value changed, a
// command's outcome, an event of the line, the broker or glzpd), the filter the rows are
// chosen by, and the whole table as it stood at one time.
//   CommandController  the controller a command's text names ("R3, G77": 3), if any
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "history/When.h"

namespace glzp::history {

inline constexpr int kControllers = 8;

enum class RowKind : std::uint8_t { kChange, kCommand, kEvent };

struct HistoryRow {
  UtcMillis time = 0;
  RowKind kind = RowKind::kChange;
  std::int64_t id = 0;            // in its kind's table
  std::optional<int> controller;  // a change's, or the one a command names
  std::string parameter;          // a change's tag
  std::optional<std::string> from;
  std::string to;
  std::optional<std::int64_t> number;  // glzpd's own number of a command
  std::optional<std::string> user;
  std::optional<std::string> client;
  std::string command;
  std::string outcome;                // queued, sent, refused
  std::optional<std::string> reason;  // a refusal's, or an event's detail
  std::optional<std::int64_t> poll;
  std::string eventKind;  // line, broker, glzpd
  std::string event;
};

// Rows from since to until (both included); with a controller its changes and the
// commands that name it, with a user that user's commands.
struct HistoryFilter {
  std::optional<UtcMillis> since;
  std::optional<UtcMillis> until;
  std::optional<int> controller;
  std::optional<std::string> user;
};

// Each value's latest report at or before time; a value never reported is missing.
struct TableAt {
  UtcMillis time = 0;
  std::array<std::map<char, std::string>, kControllers> controllers;  // index 0 is 1
  std::optional<std::string> clock;
  std::optional<std::string> turnout;
};

std::optional<int> CommandController(std::string_view command);

}  // namespace glzp::history
