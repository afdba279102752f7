#include "history/HistorySchema.h"

#include <array>
#include <string>
#include <string_view>

namespace glzp::history {

namespace {

using platform::Refused;
using platform::database::Database;

// Each step brings the file from one version to the next; a later version is one more
// row. Times are milliseconds since 1970-01-01 UTC.
struct Migration {
  int from;
  std::string_view sql;
};

constexpr std::array<Migration, 2> kMigrations{{
    {0, R"(
CREATE TABLE changes(id INTEGER PRIMARY KEY, time INTEGER NOT NULL,
  controller INTEGER, parameter TEXT NOT NULL, old TEXT, new TEXT NOT NULL);
CREATE TABLE commands(id INTEGER PRIMARY KEY, time INTEGER NOT NULL,
  number INTEGER NOT NULL, user TEXT, client TEXT, command TEXT NOT NULL,
  outcome TEXT NOT NULL, reason TEXT, poll INTEGER);
CREATE TABLE events(id INTEGER PRIMARY KEY, time INTEGER NOT NULL,
  kind TEXT NOT NULL, event TEXT NOT NULL, detail TEXT);
CREATE INDEX changes_by_time ON changes(time);
CREATE INDEX changes_by_controller ON changes(controller, time);
CREATE INDEX commands_by_time ON commands(time);
CREATE INDEX commands_by_user ON commands(user, time);
CREATE INDEX events_by_time ON events(time);
)"},
    // The changes kept in time order themselves: a row of each second's commit went to
    // the table and to two indexes, now to two b-trees, and a table of any minute and a
    // controller's evening are asked as fast. An id is unique among the rows of its
    // millisecond.
    {1, R"(
CREATE TABLE changes_by_time_v2(time INTEGER NOT NULL, id INTEGER NOT NULL,
  controller INTEGER, parameter TEXT NOT NULL, old TEXT, new TEXT NOT NULL,
  PRIMARY KEY(time, id)) WITHOUT ROWID;
INSERT INTO changes_by_time_v2(time, id, controller, parameter, old, new)
  SELECT time, id, controller, parameter, old, new FROM changes;
DROP TABLE changes;
ALTER TABLE changes_by_time_v2 RENAME TO changes;
CREATE INDEX changes_by_controller ON changes(controller, time);
)"},
}};

static_assert(kMigrations.size() == kSchemaVersion, "one migration to each version");

platform::Result<std::int64_t> ReadNumber(Database& db, std::string_view sql) {
  auto statement = db.Prepare(sql);
  if (!statement) return statement.Failure();
  auto row = statement->Step();
  if (!row) return row.Failure();
  return *row ? statement->Int(0) : 0;
}

}  // namespace

platform::Result<int> ReadVersion(Database& db) {
  auto version = ReadNumber(db, "PRAGMA user_version");
  if (!version) return version.Failure();
  if (*version > kSchemaVersion) {
    return Refused(db.Path(), "history of a newer version (" + std::to_string(*version) +
                                  ", this glzp reads up to " + std::to_string(kSchemaVersion) +
                                  ")");
  }
  if (*version < 0) return Refused(db.Path(), "not a history database");
  if (*version == 0) {
    // Version 0 is also any database that never set one: only an empty one is ours.
    auto tables = ReadNumber(db, "SELECT count(*) FROM sqlite_master");
    if (!tables) return tables.Failure();
    if (*tables != 0) return Refused(db.Path(), "holds other tables, not a history database");
  }
  return static_cast<int>(*version);
}

platform::Outcome PrepareSchema(Database& db, int to) {
  auto version = ReadVersion(db);
  if (!version) return version.Failure();
  if (*version >= to) return {};
  if (auto begun = db.Exec("BEGIN IMMEDIATE"); !begun.Ok()) return begun;
  for (const Migration& step : kMigrations) {
    if (step.from < *version || step.from >= to) continue;
    if (auto done = db.Exec(step.sql); !done.Ok()) {
      (void)db.Exec("ROLLBACK");
      return done;
    }
  }
  if (auto done = db.Exec("PRAGMA user_version = " + std::to_string(to) + "; COMMIT"); !done.Ok()) {
    (void)db.Exec("ROLLBACK");
    return done;
  }
  return {};
}

}  // namespace glzp::history
