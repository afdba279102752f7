// One connection to an SQLite database file; it knows nothing of what the file holds.
//   Open           read-write (the file made when missing) or read-only
//   Exec           runs statements that return no rows
//   Prepare        a statement to bind, step and read
//   SetBusyTimeout how long a statement waits for another connection's lock
//   LastWasBusy    the last failure was a lock held elsewhere (try again later)
//   InTransaction  a transaction is open on this connection
//   Path           the file, as opened
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/Outcome.h"
#include "platform/database/Statement.h"

struct sqlite3;

namespace glzp::platform::database {

enum class OpenMode { kReadWrite, kReadOnly };

class Database {
 public:
  // Refused with SQLite's reason and the path named. Read-only never makes a file.
  static Result<Database> Open(const std::string& path, OpenMode mode);

  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Each statement in sql, in order, up to the first that fails.
  Outcome Exec(std::string_view sql);
  Result<Statement> Prepare(std::string_view sql);
  // In milliseconds; 0 fails at once when another connection holds the lock.
  Outcome SetBusyTimeout(int millis);

  bool LastWasBusy() const;
  bool InTransaction() const;
  const std::string& Path() const { return path; }

 private:
  Database(sqlite3* handle, std::string path) : handle(handle), path(std::move(path)) {}
  Outcome Failed(int code) const;

  sqlite3* handle = nullptr;
  std::string path;
  int lastCode = 0;

  friend class Statement;
};

}  // namespace glzp::platform::database
