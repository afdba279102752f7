// glzpd's writer of the history: rows collected in memory and written in one
// transaction at most once a second, in WAL mode with synchronous=NORMAL (a crash loses
// at most the last second). A lock another process holds is waited for a few
// milliseconds only; its rows wait for the next second. While writes fail the rows
// wait, bounded: the oldest are dropped and counted. Rows older than the retention are
// pruned a little in each transaction that writes, once a table's oldest row is past it;
// a still layout writes nothing.
//   Open      the file made or checked (HistorySchema), refused naming the file
//   Add       one row, to be written
//   Flush     at the round's end: writes what waits when a second has passed
//   FlushNow  at the end: writes what waits now
//   Stopped   why writing stopped (not a lock held elsewhere); empty while it writes
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "history/HistoryRows.h"
#include "platform/base/Clock.h"
#include "platform/base/Outcome.h"
#include "platform/database/Database.h"

namespace glzp::history {

struct WriterSettings {
  static constexpr int kDefaultDays = 365;
  static constexpr std::size_t kRowLimit = 100'000;
  static constexpr int kBusyMillis = 5;
  static constexpr int kPruneRows = 200;  // per table and transaction

  int days = kDefaultDays;
  std::size_t rowLimit = kRowLimit;
};

class HistoryWriter {
 public:
  static constexpr platform::Millis kWriteEvery = 1000;
  static constexpr UtcMillis kDay = 86'400'000;
  static constexpr std::size_t kTables = 3;  // changes, commands, events

  static platform::Result<HistoryWriter> Open(const std::string& path,
                                              WriterSettings settings = {});
  HistoryWriter(HistoryWriter&& other) noexcept;
  HistoryWriter& operator=(HistoryWriter&& other) noexcept;
  ~HistoryWriter();

  void Add(Row row);
  // now from the monotonic clock; utcNow for the retention.
  void Flush(platform::Millis now, UtcMillis utcNow);
  void FlushNow(UtcMillis utcNow);

  const platform::Outcome& Stopped() const { return stopped; }
  std::size_t Waiting() const { return waiting.size(); }
  std::uint64_t Dropped() const { return dropped; }
  std::uint64_t Transactions() const { return transactions; }
  const std::string& Path() const { return db.Path(); }

  struct Statements;  // prepared once at Open

 private:
  HistoryWriter(platform::database::Database db, std::unique_ptr<Statements> statements,
                WriterSettings settings);
  platform::Outcome Write(UtcMillis utcNow);

  platform::database::Database db;
  std::unique_ptr<Statements> statements;
  WriterSettings settings;
  std::deque<Row> waiting;
  std::uint64_t dropped = 0;
  std::uint64_t transactions = 0;
  std::optional<platform::Millis> lastWrite;
  platform::Outcome stopped;
  // Each table's oldest row's time as written, once known: no table is pruned before
  // its oldest row is past the retention.
  std::array<std::optional<UtcMillis>, kTables> oldest;
};

}  // namespace glzp::history
