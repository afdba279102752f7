#include "history/HistoryWriter.h"

#include <array>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "history/HistorySchema.h"

namespace glzp::history {

using platform::Outcome;
using platform::database::Database;
using platform::database::OpenMode;
using platform::database::Statement;

struct HistoryWriter::Statements {
  Statement begin;
  Statement commit;
  Statement change;
  Statement command;
  Statement event;
  std::vector<Statement> prune;   // a table's each, as kPrune
  std::vector<Statement> oldest;  // as kOldest
};

namespace {

// The oldest first, found through the time index: ordered by id, SQLite would read the
// whole table every second to find none. A change's id is unique within its time only.
constexpr std::array<std::string_view, HistoryWriter::kTables> kPrune{
    "DELETE FROM changes WHERE (time, id) IN (SELECT time, id FROM changes WHERE time < ?1 "
    "ORDER BY time LIMIT ?2)",
    "DELETE FROM commands WHERE id IN (SELECT id FROM commands WHERE time < ?1 ORDER BY time "
    "LIMIT ?2)",
    "DELETE FROM events WHERE id IN (SELECT id FROM events WHERE time < ?1 ORDER BY time "
    "LIMIT ?2)",
};
constexpr std::array<std::string_view, HistoryWriter::kTables> kOldest{
    "SELECT min(time) FROM changes",
    "SELECT min(time) FROM commands",
    "SELECT min(time) FROM events",
};

// The next id of the row's millisecond, found where the row goes: the changes are kept
// in time order.
constexpr std::string_view kInsertChange =
    "INSERT INTO changes(time, id, controller, parameter, old, new) VALUES(?1, "
    "(SELECT coalesce(max(id), 0) + 1 FROM changes WHERE time = ?1), ?2, ?3, ?4, ?5)";

// The table a row goes to, as kPrune and kOldest name them.
std::size_t TableOf(const Row& row) {
  static_assert(std::is_same_v<std::variant_alternative_t<0, Row>, ChangeRow> &&
                std::is_same_v<std::variant_alternative_t<1, Row>, CommandRow> &&
                std::is_same_v<std::variant_alternative_t<2, Row>, EventRow>);
  return row.index();
}

// A statement without bindings, run once; a failure keeps its code for LastWasBusy.
Outcome Once(Statement& statement) {
  auto stepped = statement.Step();
  if (!stepped) return stepped.Failure();
  return statement.Reset();
}

// The first failure of a chain of binds and a step.
class Run {
 public:
  explicit Run(Statement& statement) : statement(statement) {}
  template <typename Value>
  Run& Bind(int index, const Value& value) {
    if (failure.Ok()) failure = statement.Bind(index, value);
    return *this;
  }
  template <typename Value>
  Run& BindOptional(int index, const Value& value) {
    if (failure.Ok()) failure = statement.BindOptional(index, value);
    return *this;
  }
  Outcome Done() {
    if (failure.Ok()) {
      auto stepped = statement.Step();
      if (!stepped) failure = stepped.Failure();
    }
    (void)statement.Reset();
    return failure;
  }

 private:
  Statement& statement;
  Outcome failure;
};

Outcome Insert(HistoryWriter::Statements& s, const ChangeRow& row) {
  return Run(s.change)
      .Bind(1, row.time)
      .BindOptional(2, row.controller)
      .Bind(3, std::string_view(row.parameter))
      .BindOptional(4, row.old)
      .Bind(5, std::string_view(row.now))
      .Done();
}

Outcome Insert(HistoryWriter::Statements& s, const CommandRow& row) {
  return Run(s.command)
      .Bind(1, row.time)
      .Bind(2, row.number)
      .BindOptional(3, row.user)
      .BindOptional(4, row.client)
      .Bind(5, std::string_view(row.command))
      .Bind(6, std::string_view(row.outcome))
      .BindOptional(7, row.reason)
      .BindOptional(8, row.poll)
      .Done();
}

Outcome Insert(HistoryWriter::Statements& s, const EventRow& row) {
  return Run(s.event)
      .Bind(1, row.time)
      .Bind(2, std::string_view(row.kind))
      .Bind(3, std::string_view(row.event))
      .BindOptional(4, row.detail)
      .Done();
}

}  // namespace

HistoryWriter::HistoryWriter(Database db, std::unique_ptr<Statements> statements,
                             WriterSettings settings)
    : db(std::move(db)), statements(std::move(statements)), settings(settings) {}
HistoryWriter::HistoryWriter(HistoryWriter&& other) noexcept = default;
HistoryWriter& HistoryWriter::operator=(HistoryWriter&& other) noexcept = default;
HistoryWriter::~HistoryWriter() = default;

platform::Result<HistoryWriter> HistoryWriter::Open(const std::string& path,
                                                    WriterSettings settings) {
  auto opened = Database::Open(path, OpenMode::kReadWrite);
  if (!opened) return opened.Failure();
  Database& db = *opened;
  // The version is checked before anything is set, so a file refused stays as it was.
  if (auto version = ReadVersion(db); !version) return version.Failure();
  // A new file's pages are small (an older file keeps its own): each second's commit
  // writes every page it touched whole to the WAL, a few for a row or two. Once the WAL
  // has been checkpointed it is cut back rather than written over: a frame written over
  // an old block the page cache has let go reads that block from the disk first, a wait
  // inside glzpd's round; a frame past the end reads nothing.
  if (auto set = db.Exec("PRAGMA page_size=1024; PRAGMA journal_mode=WAL; "
                         "PRAGMA synchronous=NORMAL; PRAGMA journal_size_limit=0");
      !set.Ok())
    return set;
  if (auto schema = PrepareSchema(db); !schema.Ok()) return schema;
  if (auto busy = db.SetBusyTimeout(WriterSettings::kBusyMillis); !busy.Ok()) return busy;

  auto prepare = [&db](std::string_view sql) { return db.Prepare(sql); };
  auto begin = prepare("BEGIN IMMEDIATE");
  auto commit = prepare("COMMIT");
  auto change = prepare(kInsertChange);
  auto command = prepare(
      "INSERT INTO commands(time, number, user, client, command, outcome, reason, poll) "
      "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  auto event = prepare("INSERT INTO events(time, kind, event, detail) VALUES(?1, ?2, ?3, ?4)");
  for (const auto* one : {&begin, &commit, &change, &command, &event})
    if (!*one) return one->Failure();
  auto statements = std::unique_ptr<Statements>(new Statements{std::move(*begin),
                                                               std::move(*commit),
                                                               std::move(*change),
                                                               std::move(*command),
                                                               std::move(*event),
                                                               {},
                                                               {}});
  for (std::size_t table = 0; table < kTables; ++table) {
    for (auto [sql, into] : {std::pair{kPrune[table], &statements->prune},
                             std::pair{kOldest[table], &statements->oldest}}) {
      auto statement = prepare(sql);
      if (!statement) return statement.Failure();
      into->push_back(std::move(*statement));
    }
  }
  return HistoryWriter(std::move(db), std::move(statements), settings);
}

void HistoryWriter::Add(Row row) {
  waiting.push_back(std::move(row));
  while (waiting.size() > settings.rowLimit) {
    waiting.pop_front();
    ++dropped;
  }
}

void HistoryWriter::Flush(platform::Millis now, UtcMillis utcNow) {
  if (waiting.empty()) return;
  if (lastWrite && now - *lastWrite < kWriteEvery) return;
  lastWrite = now;
  FlushNow(utcNow);
}

void HistoryWriter::FlushNow(UtcMillis utcNow) {
  if (waiting.empty()) return;
  ++transactions;
  Outcome written = Write(utcNow);
  if (written.Ok()) {
    waiting.clear();
    stopped = {};
    return;
  }
  // A lock held elsewhere is no stop: the rows go at the next second.
  const bool busy = db.LastWasBusy();
  if (db.InTransaction()) (void)db.Exec("ROLLBACK");
  if (!busy) stopped = std::move(written);
}

// A table is pruned only once its oldest row may be past the retention: every second
// an empty search would cost more than all the rows it writes.
Outcome HistoryWriter::Write(UtcMillis utcNow) {
  if (auto begun = Once(statements->begin); !begun.Ok()) return begun;
  std::array<std::optional<UtcMillis>, kTables> known = oldest;
  for (const Row& row : waiting) {
    Outcome inserted =
        std::visit([this](const auto& one) { return Insert(*statements, one); }, row);
    if (!inserted.Ok()) return inserted;
    const UtcMillis time = std::visit([](const auto& one) { return one.time; }, row);
    std::optional<UtcMillis>& first = known[TableOf(row)];
    if (first && time < *first) first = time;
  }
  const UtcMillis before = utcNow - settings.days * kDay;
  for (std::size_t table = 0; table < kTables; ++table) {
    if (known[table] && *known[table] >= before) continue;
    Outcome pruned = Run(statements->prune[table])
                         .Bind(1, before)
                         .Bind(2, std::int64_t{WriterSettings::kPruneRows})
                         .Done();
    if (!pruned.Ok()) return pruned;
    Statement& first = statements->oldest[table];
    auto row = first.Step();
    if (!row) return row.Failure();
    // An empty table: what comes later comes with the time of now.
    known[table] = *row && !first.IsNull(0) ? first.Int(0) : utcNow;
    if (auto reset = first.Reset(); !reset.Ok()) return reset;
  }
  if (auto committed = Once(statements->commit); !committed.Ok()) return committed;
  oldest = known;
  return {};
}

}  // namespace glzp::history
