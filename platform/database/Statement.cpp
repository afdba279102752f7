/*
 * Carries a prepared statement through bind, step, read and reset, leaving its results in the
 * Connection shared with the Database. Each object owns its sqlite3_stmt but only borrows the
 * Connection, which must be alive for any call that reports through it.
 */
#include "platform/database/Statement.h"

#include <sqlite3.h>

#include <utility>

#include "Connection.h"  // private to this room

namespace glzp::platform::database {

Statement::Statement(Statement&& other) noexcept
    : owner(other.owner), handle(std::exchange(other.handle, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  // Without this test a self-move would finalize the very handle it has to keep.
  if (this != &other) {
    sqlite3_finalize(handle);
    owner = other.owner;
    handle = std::exchange(other.handle, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  // Null after a move, which SQLite ignores. The owner is not touched here.
  sqlite3_finalize(handle);
}

Outcome Statement::Bind(int index, std::int64_t value) {
  return owner->Checked(sqlite3_bind_int64(handle, index, value));
}

Outcome Statement::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's bytes need not outlive this call.
  return owner->Checked(
      sqlite3_bind_text64(handle, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Outcome Statement::BindOptional(int index, std::optional<std::int64_t> value) {
  return value ? Bind(index, *value) : BindNull(index);
}

Outcome Statement::BindOptional(int index, const std::optional<std::string>& text) {
  return text ? Bind(index, std::string_view(*text)) : BindNull(index);
}

Outcome Statement::BindNull(int index) {
  return owner->Checked(sqlite3_bind_null(handle, index));
}

Result<bool> Statement::Step() {
  const int code = sqlite3_step(handle);
  if (code == SQLITE_ROW || code == SQLITE_DONE) {
    // Stored directly, as Checked would turn these two good codes into a failure.
    owner->lastCode = code;
    return code == SQLITE_ROW;
  }
  Outcome failure = owner->Checked(code);
  sqlite3_reset(handle);  // so the next run starts clean; the code above stays the reason
  return failure;
}

Outcome Statement::Reset() {
  // The result is passed over because it repeats the last step's failure, which Step has already
  // reported.
  sqlite3_reset(handle);
  return owner->Checked(sqlite3_clear_bindings(handle));
}

int Statement::ColumnCount() const {
  return sqlite3_column_count(handle);
}

bool Statement::IsNull(int column) const {
  // Ask before Int or Text: once SQLite has converted a value, its type is undefined.
  return sqlite3_column_type(handle, column) == SQLITE_NULL;
}

std::int64_t Statement::Int(int column) const {
  return sqlite3_column_int64(handle, column);
}

std::string Statement::Text(int column) const {
  // Fetched before the byte count, since this call may convert the value and change its length.
  // NULL reads as an empty string.
  const auto* text = sqlite3_column_text(handle, column);
  if (text == nullptr) return {};
  return {reinterpret_cast<const char*>(text),
          static_cast<std::size_t>(sqlite3_column_bytes(handle, column))};
}

}  // namespace glzp::platform::database
