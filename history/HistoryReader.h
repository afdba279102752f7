// The record read back: glzpd's history database opened read-only (so a reader can
// never change it, and it reads while glzpd writes in WAL mode), its rows chosen by a
// filter in time order, and the whole table as it stood at a time.
//   Open     the database, or why not (no such file, not a database, a schema it cannot read)
//   Rows     the rows the filter chooses, oldest first
//   Page     at most limit of those rows after a place (none: from the first)
//   Table    each value's latest report at or before a time
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "history/HistoryPage.h"
#include "history/HistoryRow.h"
#include "platform/base/Outcome.h"
#include "platform/database/Database.h"

namespace glzp::history {

class HistoryReader {
 public:
  // A reader waits this long at most for glzpd's checkpoint; in WAL mode it never waits
  // for a writer.
  static constexpr int kBusyMillis = 2'000;

  static platform::Result<HistoryReader> Open(const std::string& path,
                                              int busyMillis = kBusyMillis);

  platform::Result<std::vector<HistoryRow>> Rows(const HistoryFilter& filter);
  platform::Result<HistoryPage> Page(const HistoryFilter& filter, std::optional<PageKey> after,
                                     std::size_t limit);
  platform::Result<TableAt> Table(UtcMillis time);

 private:
  explicit HistoryReader(platform::database::Database database) : database(std::move(database)) {}

  platform::database::Database database;
};

}  // namespace glzp::history
