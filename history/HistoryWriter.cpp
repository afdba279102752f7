#include "history/HistoryWriter.h"

#include <array>
#include <utility>

#include "history/HistorySchema.h"

namespace glzp::history {

using platform::Outcome;
using platform::database::Database;
using platform::database::OpenMode;
using platform::database::Statement;

struct HistoryWriter::Statements {
  Statement change;
  Statement command;
  Statement event;
  std::array<Statement, 3> prune;
};

namespace {

// The oldest first, found through the time index: ordered by id, SQLite would read the
// whole table every second to find none.
constexpr std::array<std::string_view, 3> kPrune{
    "DELETE FROM changes WHERE id IN (SELECT id FROM changes WHERE time < ?1 ORDER BY time "
    "LIMIT ?2)",
    "DELETE FROM commands WHERE id IN (SELECT id FROM commands WHERE time < ?1 ORDER BY time "
    "LIMIT ?2)",
    "DELETE FROM events WHERE id IN (SELECT id FROM events WHERE time < ?1 ORDER BY time "
    "LIMIT ?2)",
};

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

template <typename T>
Outcome Prepared(Database& db, std::string_view sql, T& into) {
  auto statement = db.Prepare(sql);
  if (!statement) return statement.Failure();
  into = std::move(*statement);
  return {};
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
  if (auto set = db.Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL"); !set.Ok())
    return set;
  if (auto schema = PrepareSchema(db); !schema.Ok()) return schema;
  if (auto busy = db.SetBusyTimeout(WriterSettings::kBusyMillis); !busy.Ok()) return busy;

  auto prepare = [&db](std::string_view sql) { return db.Prepare(sql); };
  auto change = prepare(
      "INSERT INTO changes(time, controller, parameter, old, new) VALUES(?1, ?2, ?3, ?4, ?5)");
  auto command = prepare(
      "INSERT INTO commands(time, number, user, client, command, outcome, reason, poll) "
      "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  auto event = prepare("INSERT INTO events(time, kind, event, detail) VALUES(?1, ?2, ?3, ?4)");
  auto pruneChanges = prepare(kPrune[0]);
  auto pruneCommands = prepare(kPrune[1]);
  auto pruneEvents = prepare(kPrune[2]);
  for (const auto* one : {&change, &command, &event, &pruneChanges, &pruneCommands, &pruneEvents})
    if (!*one) return one->Failure();
  auto statements = std::unique_ptr<Statements>(new Statements{
      std::move(*change),
      std::move(*command),
      std::move(*event),
      {std::move(*pruneChanges), std::move(*pruneCommands), std::move(*pruneEvents)}});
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

Outcome HistoryWriter::Write(UtcMillis utcNow) {
  if (auto begun = db.Exec("BEGIN IMMEDIATE"); !begun.Ok()) return begun;
  for (const Row& row : waiting) {
    Outcome inserted =
        std::visit([this](const auto& one) { return Insert(*statements, one); }, row);
    if (!inserted.Ok()) return inserted;
  }
  const UtcMillis before = utcNow - settings.days * kDay;
  for (Statement& prune : statements->prune) {
    Outcome pruned =
        Run(prune).Bind(1, before).Bind(2, std::int64_t{WriterSettings::kPruneRows}).Done();
    if (!pruned.Ok()) return pruned;
  }
  return db.Exec("COMMIT");
}

}  // namespace glzp::history
