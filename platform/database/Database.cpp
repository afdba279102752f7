#include "platform/database/Database.h"

#include <sqlite3.h>

#include <utility>

namespace glzp::platform::database {

Result<Database> Database::Open(const std::string& path, OpenMode mode) {
  const int flags = mode == OpenMode::kReadOnly ? SQLITE_OPEN_READONLY
                                                : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  sqlite3* handle = nullptr;
  const int code = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
  if (code != SQLITE_OK) {
    std::string why = handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(code);
    sqlite3_close(handle);
    return Refused(path, why);
  }
  sqlite3_extended_result_codes(handle, 1);
  return Database(handle, path);
}

Database::Database(Database&& other) noexcept
    : handle(std::exchange(other.handle, nullptr)),
      path(std::move(other.path)),
      lastCode(other.lastCode) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    sqlite3_close(handle);
    handle = std::exchange(other.handle, nullptr);
    path = std::move(other.path);
    lastCode = other.lastCode;
  }
  return *this;
}

Database::~Database() {
  sqlite3_close(handle);
}

Outcome Database::Failed(int code) const {
  return Refused(path,
                 sqlite3_errmsg(handle) != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(code));
}

Outcome Database::Exec(std::string_view sql) {
  // sqlite3_exec wants a terminated string; the copy is cheap beside the statement.
  const std::string text(sql);
  lastCode = sqlite3_exec(handle, text.c_str(), nullptr, nullptr, nullptr);
  if (lastCode != SQLITE_OK) return Failed(lastCode);
  return {};
}

Result<Statement> Database::Prepare(std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  lastCode =
      sqlite3_prepare_v2(handle, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
  if (lastCode != SQLITE_OK) {
    sqlite3_finalize(statement);
    return Failed(lastCode);
  }
  return Statement(*this, statement);
}

Outcome Database::SetBusyTimeout(int millis) {
  lastCode = sqlite3_busy_timeout(handle, millis);
  if (lastCode != SQLITE_OK) return Failed(lastCode);
  return {};
}

bool Database::LastWasBusy() const {
  const int primary = lastCode & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool Database::InTransaction() const {
  return sqlite3_get_autocommit(handle) == 0;
}

}  // namespace glzp::platform::database
