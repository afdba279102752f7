// One connection to an SQLite database file; it knows nothing of what the file holds.
//   Open           read-write (the file made when missing) or read-only
//   Exec           runs statements that return no rows
//   Prepare        a statement to bind, step and read
//   SetBusyTimeout how long a statement waits for another connection's lock
//   LastWasBusy    the last failure was a lock held elsewhere (try again later)
//   InTransaction  a transaction is open on this connection
//   Path           the file, as opened
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/base/Outcome.h"
#include "platform/database/Statement.h"

namespace glzp::platform::database {

struct Connection;

enum class OpenMode { kReadWrite, kReadOnly };

class Database {
 public:
  // Refused with SQLite's reason and the path named. Read-only never makes a file.
  static Result<Database> Open(const std::string& path, OpenMode mode);

  // Statements keep the connection, not the Database: either may move.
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
  const std::string& Path() const;

 private:
  explicit Database(std::unique_ptr<Connection> connection);

  std::unique_ptr<Connection> connection;
};

}  // namespace glzp::platform::database
