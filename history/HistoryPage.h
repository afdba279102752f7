// A page of the record for a program that asks in parts: the rows in the order the
// reader gives them, and where the next page begins. A row's place is its time, its
// table's rank within one millisecond (events, commands, changes) and its id in that
// table, so a page begins after the last row seen even while glzpd adds rows.
//   KeyOf        the place of a row
//   CursorText   a place as the opaque text a program hands back
//   ParseCursor  that text read back, or none when it is not one
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/HistoryRow.h"

namespace glzp::history {

struct PageKey {
  UtcMillis time = 0;
  int rank = 0;  // 0 events, 1 commands, 2 changes
  std::int64_t id = 0;
  auto operator<=>(const PageKey&) const = default;
};

struct HistoryPage {
  std::vector<HistoryRow> rows;
  bool more = false;  // rows follow the last one
};

int RankOf(RowKind kind);
PageKey KeyOf(const HistoryRow& row);
std::string CursorText(const PageKey& key);
std::optional<PageKey> ParseCursor(std::string_view text);

}  // namespace glzp::history
