// The times a person gives glzp-history and the times it shows them. The database keeps
// milliseconds since 1970 in UTC; people think in the wall-clock time of the evening, so
// what they type and read is local time in the system's zone (TZ), and what programs
// read (--json, --csv) is UTC.
//   ParseWhen  "2026-12-31T20:15[:SS]" (local), the same ending in "Z" (UTC), "20:15"
//              (today, local), "-2h" / "-30m" / "-1d" (before now): the UTC time, or why not
//   LocalText  "2026-12-31 20:15:03.120 CET": a stored time as a person reads it
//   UtcText    "2026-12-31T19:15:03.120Z": ISO 8601, for programs
//   SystemNow  the system's time now
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "history/HistoryRows.h"
#include "platform/base/Outcome.h"

namespace glzp::history {

// A local time that the zone skips (the hour the clocks go forward) is refused; one it
// passes twice (the hour they go back) is the earlier of the two.
platform::Result<UtcMillis> ParseWhen(std::string_view text, UtcMillis now);

std::string LocalText(UtcMillis time);
std::string UtcText(UtcMillis time);
UtcMillis SystemNow();

}  // namespace glzp::history
