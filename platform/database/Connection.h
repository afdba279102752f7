// The open SQLite connection a Database and its statements share: the handle, the file
// and the last result code. Private to this room's sources.
#pragma once

#include <sqlite3.h>

#include <string>

#include "platform/base/Outcome.h"

namespace glzp::platform::database {

struct Connection {
  Connection(sqlite3* handle, std::string path) : handle(handle), path(std::move(path)) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { sqlite3_close_v2(handle); }  // waits for statements still open

  // Keeps code as the last result; done for SQLITE_OK, else SQLite's reason, the file named.
  Outcome Checked(int code) {
    lastCode = code;
    if (code == SQLITE_OK) return {};
    const char* why = sqlite3_errmsg(handle);
    return Refused(path, why != nullptr ? why : sqlite3_errstr(code));
  }

  sqlite3* handle;
  std::string path;
  int lastCode = SQLITE_OK;
};

}  // namespace glzp::platform::database
