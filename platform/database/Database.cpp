/*
 * Keeps the SQLite handle in a heap-allocated Connection that statements point to, so moving a
 * Database leaves its address unchanged. Results that pass through Checked are stored there for
 * LastWasBusy, which must be asked before another call on the database or its statements replaces
 * the code.
 */
#include "platform/database/Database.h"

#include <sqlite3.h>

#include <utility>

#include "Connection.h"  // private to this room

namespace glzp::platform::database {

Result<Database> Database::Open(const std::string& path, OpenMode mode) {
  const int flags = mode == OpenMode::kReadOnly ? SQLITE_OPEN_READONLY
                                                : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  sqlite3* handle = nullptr;
  const int code = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
  // Made before code is tested: SQLite usually gives a handle even when the open fails, and the
  // Connection closes it and supplies the reason.
  auto connection = std::make_unique<Connection>(handle, path);
  if (code != SQLITE_OK) return connection->Checked(code);
  sqlite3_extended_result_codes(handle, 1);
  return Database(std::move(connection));
}

Database::Database(std::unique_ptr<Connection> connection) : connection(std::move(connection)) {}
Database::Database(Database&& other) noexcept = default;
Database& Database::operator=(Database&& other) noexcept = default;
Database::~Database() = default;

Outcome Database::Exec(std::string_view sql) {
  // sqlite3_exec wants a terminated string; the copy is cheap beside the statement.
  const std::string text(sql);
  return connection->Checked(
      sqlite3_exec(connection->handle, text.c_str(), nullptr, nullptr, nullptr));
}

Result<Statement> Database::Prepare(std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  // The length is passed, so sql needs no terminator. Only its first statement is compiled.
  auto prepared = connection->Checked(sqlite3_prepare_v2(
      connection->handle, sql.data(), static_cast<int>(sql.size()), &statement, nullptr));
  if (!prepared.Ok()) {
    sqlite3_finalize(statement);
    return prepared;
  }
  return Statement(*connection, statement);
}

Outcome Database::SetBusyTimeout(int millis) {
  return connection->Checked(sqlite3_busy_timeout(connection->handle, millis));
}

bool Database::LastWasBusy() const {
  // Extended codes keep the primary one in the low byte: 517 (SQLITE_BUSY_SNAPSHOT) & 0xff is 5,
  // SQLITE_BUSY.
  const int primary = connection->lastCode & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool Database::InTransaction() const {
  // SQLite is asked because some errors roll a transaction back by themselves.
  return sqlite3_get_autocommit(connection->handle) == 0;
}

const std::string& Database::Path() const {
  return connection->path;
}

}  // namespace glzp::platform::database
