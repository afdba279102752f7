// glzp-history's command line: which database, which rows or the table at which time,
// and in which form. WHEN is read against the time the program started (now), so a
// test gives its own.
//   ParseHistorySettings  the settings, or how the program ends at once
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "history/HistoryRow.h"
#include "platform/options/CommandOptions.h"

namespace glzp::history {

inline constexpr const char* kDefaultDatabase = "/var/lib/glzpd/history.sqlite";

enum class OutputForm : std::uint8_t { kText, kJson, kCsv };

struct HistorySettings {
  std::string database = kDefaultDatabase;
  HistoryFilter filter;
  std::optional<UtcMillis> at;  // the table at this time instead of the rows
  OutputForm form = OutputForm::kText;
};

std::variant<HistorySettings, platform::EarlyExit> ParseHistorySettings(
    const std::vector<std::string>& args, UtcMillis now);

}  // namespace glzp::history
