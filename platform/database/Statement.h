// One prepared statement of a Database: bind its parameters (from 1), step through its
// rows, read each row's columns (from 0), reset to run it again.
//   Bind       an integer, a text or NULL; BindOptional binds NULL for std::nullopt
//   Step       true while there is a row to read, false when done
//   Reset      ready to run again, its bindings cleared
//   IsNull, Int, Text   the current row's column
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Outcome.h"

struct sqlite3_stmt;

namespace glzp::platform::database {

struct Connection;

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Outcome Bind(int index, std::int64_t value);
  Outcome Bind(int index, std::string_view text);
  Outcome BindOptional(int index, std::optional<std::int64_t> value);
  Outcome BindOptional(int index, const std::optional<std::string>& text);
  Outcome BindNull(int index);

  Result<bool> Step();
  Outcome Reset();

  int ColumnCount() const;
  bool IsNull(int column) const;
  std::int64_t Int(int column) const;
  std::string Text(int column) const;

 private:
  Statement(Connection& owner, sqlite3_stmt* handle) : owner(&owner), handle(handle) {}

  Connection* owner = nullptr;
  sqlite3_stmt* handle = nullptr;

  friend class Database;
};

}  // namespace glzp::platform::database
