/*
 * Reads the events, commands and changes tables into rows of one type, and rebuilds the table of
 * values at a given time. Rows and Page both go through ReadSpan, which queries each table the
 * filter can apply to, under the same place and limit, then sorts the results into one order.
 * Table goes its own way, running one prepared statement again for each value it looks up. Open is
 * the way to get a reader, and it checks the file and its schema version first. A failure at any
 * step is returned in place of the rows, so a partial result never reaches the caller.
 */
#include "history/HistoryReader.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>

#include "history/HistorySchema.h"
#include "model/ParameterCatalogue.h"

namespace glzp::history {

namespace {

using platform::Outcome;
using platform::Result;
using platform::database::Database;
using platform::database::Statement;

std::optional<std::string> OptionalText(const Statement& statement, int column) {
  if (statement.IsNull(column)) return std::nullopt;
  return statement.Text(column);
}
std::optional<std::int64_t> OptionalInt(const Statement& statement, int column) {
  if (statement.IsNull(column)) return std::nullopt;
  return statement.Int(column);
}

// Runs sql with the parameters bound by bind, handing each row to take.
Outcome EachRow(Database& database, const std::string& sql,
                const std::function<Outcome(Statement&)>& bind,
                const std::function<void(const Statement&)>& take) {
  Result<Statement> statement = database.Prepare(sql);
  if (!statement) return statement.Failure();
  if (Outcome bound = bind(*statement); !bound.Ok()) return bound;
  for (;;) {
    const Result<bool> row = statement->Step();
    if (!row) return row.Failure();
    if (!*row) return {};
    // The row has to be read within this call, since the next Step moves the statement on.
    take(*statement);
  }
}

// Where a read begins (none: at the first row) and how many rows it takes at most
// (-1: all of them).
struct Span {
  std::optional<PageKey> after;
  std::int64_t limit = -1;
};

// The rows of the table of this rank after the span's place, in order, bounded: ?5 and
// ?6 are the place's time and id, ?7 the limit.
std::string Spanned(std::string sql, int rank, const Span& span) {
  if (span.after) {
    if (rank > span.after->rank) {
      sql += " AND time >= ?5";
    } else if (rank < span.after->rank) {
      sql += " AND time > ?5";
    } else {
      sql += " AND (time > ?5 OR (time = ?5 AND id > ?6))";
    }
  }
  // The order matters to the limit as well: it makes LIMIT keep the earliest rows rather than
  // arbitrary ones.
  return sql + " ORDER BY time, id LIMIT ?7";
}

Outcome BindSpan(Statement& statement, const Span& span) {
  Outcome bound;
  if (span.after) {
    bound = statement.Bind(5, span.after->time);
    // Bound even when the sql compares only the time. SQLite counts parameters up to the highest
    // number used, here ?7, so index 6 is still in range.
    if (bound.Ok()) bound = statement.Bind(6, span.after->id);
  }
  if (bound.Ok()) bound = statement.Bind(7, span.limit);
  return bound;
}

// An open end becomes the smallest or largest time there is, so the same BETWEEN serves with or
// without bounds.
Outcome BindTimes(Statement& statement, const HistoryFilter& filter) {
  if (Outcome since =
          statement.Bind(1, filter.since.value_or(std::numeric_limits<UtcMillis>::min()));
      !since.Ok()) {
    return since;
  }
  return statement.Bind(2, filter.until.value_or(std::numeric_limits<UtcMillis>::max()));
}

Outcome ReadChanges(Database& database, const HistoryFilter& filter, const Span& span,
                    std::vector<HistoryRow>& rows) {
  std::string sql =
      "SELECT time, controller, parameter, old, new, id FROM changes WHERE time BETWEEN ?1 AND ?2";
  if (filter.controller) sql += " AND controller = ?3";
  return EachRow(
      database, Spanned(sql, RankOf(RowKind::kChange), span),
      [&filter, &span](Statement& statement) {
        Outcome bound = BindTimes(statement, filter);
        // Bound under the same condition that added ?3 to the sql; the two tests must stay in
        // step.
        if (bound.Ok() && filter.controller) bound = statement.Bind(3, *filter.controller);
        if (bound.Ok()) bound = BindSpan(statement, span);
        return bound;
      },
      [&rows](const Statement& statement) {
        HistoryRow row;
        row.kind = RowKind::kChange;
        row.time = statement.Int(0);
        if (!statement.IsNull(1)) row.controller = static_cast<int>(statement.Int(1));
        row.parameter = statement.Text(2);
        row.from = OptionalText(statement, 3);
        row.to = statement.Text(4);
        row.id = statement.Int(5);
        rows.push_back(std::move(row));
      });
}

Outcome ReadCommands(Database& database, const HistoryFilter& filter, const Span& span,
                     std::vector<HistoryRow>& rows) {
  std::string sql =
      "SELECT time, number, user, client, command, outcome, reason, poll, id FROM commands "
      "WHERE time BETWEEN ?1 AND ?2";
  if (filter.user) sql += " AND user = ?3";
  // Compares the start of the text: controller 3 binds "R3,", so the first three characters must
  // be exactly that. It is the same form CommandController accepts.
  if (filter.controller) sql += " AND substr(command, 1, length(?4)) = ?4";
  return EachRow(
      database, Spanned(sql, RankOf(RowKind::kCommand), span),
      [&filter, &span](Statement& statement) {
        Outcome bound = BindTimes(statement, filter);
        if (bound.Ok() && filter.user) bound = statement.Bind(3, *filter.user);
        if (bound.Ok() && filter.controller) {
          bound = statement.Bind(4, "R" + std::to_string(*filter.controller) + ",");
        }
        if (bound.Ok()) bound = BindSpan(statement, span);
        return bound;
      },
      [&rows](const Statement& statement) {
        HistoryRow row;
        row.kind = RowKind::kCommand;
        row.time = statement.Int(0);
        row.number = statement.Int(1);
        row.user = OptionalText(statement, 2);
        row.client = OptionalText(statement, 3);
        row.command = statement.Text(4);
        // The table has no controller column for commands, so it is worked out from the text; a
        // command that names none leaves it empty.
        row.controller = CommandController(row.command);
        row.outcome = statement.Text(5);
        row.reason = OptionalText(statement, 6);
        row.poll = OptionalInt(statement, 7);
        row.id = statement.Int(8);
        rows.push_back(std::move(row));
      });
}

Outcome ReadEvents(Database& database, const HistoryFilter& filter, const Span& span,
                   std::vector<HistoryRow>& rows) {
  return EachRow(
      database,
      Spanned("SELECT time, kind, event, detail, id FROM events WHERE time BETWEEN ?1 AND ?2",
              RankOf(RowKind::kEvent), span),
      [&filter, &span](Statement& statement) {
        Outcome bound = BindTimes(statement, filter);
        if (bound.Ok()) bound = BindSpan(statement, span);
        return bound;
      },
      [&rows](const Statement& statement) {
        HistoryRow row;
        row.kind = RowKind::kEvent;
        row.time = statement.Int(0);
        row.eventKind = statement.Text(1);
        row.event = statement.Text(2);
        row.reason = OptionalText(statement, 3);
        row.id = statement.Int(4);
        rows.push_back(std::move(row));
      });
}

// The rows the filter chooses within the span, in the order of their places: within one
// millisecond the events, then the commands, then the changes.
Result<std::vector<HistoryRow>> ReadSpan(Database& database, const HistoryFilter& filter,
                                         const Span& span) {
  std::vector<HistoryRow> rows;
  // Events carry neither a controller nor a user, so either filter rules them all out.
  if (!filter.controller && !filter.user) {
    if (const Outcome read = ReadEvents(database, filter, span, rows); !read.Ok()) return read;
  }
  if (const Outcome read = ReadCommands(database, filter, span, rows); !read.Ok()) return read;
  // A change records no user, so a user filter leaves only commands.
  if (!filter.user) {
    if (const Outcome read = ReadChanges(database, filter, span, rows); !read.Ok()) return read;
  }
  // Each table arrives sorted, but the three runs lie one after another. The limit held for each
  // table separately, so up to three times as many rows can be here; the earliest ones overall are
  // among them.
  std::sort(rows.begin(), rows.end(),
            [](const HistoryRow& a, const HistoryRow& b) { return KeyOf(a) < KeyOf(b); });
  return rows;
}

// SQLite takes a name that begins with "file:" as a URI where URIs are enabled; a path
// from the command line must stay a path.
std::string AsPath(const std::string& path) {
  // "file:a.db" becomes "./file:a.db", which names the same file but no longer looks like a URI.
  return path.starts_with("file:") ? "./" + path : path;
}

}  // namespace

Result<HistoryReader> HistoryReader::Open(const std::string& path, int busyMillis) {
  std::error_code error;
  // The error code overload does not throw; a path that cannot be examined counts as missing.
  if (!std::filesystem::exists(path, error)) return platform::Refused(path, "no such file");
  if (std::filesystem::is_directory(path, error)) return platform::Refused(path, "a directory");
  Result<Database> database = Database::Open(AsPath(path), platform::database::OpenMode::kReadOnly);
  if (!database) return platform::Refused(path, database.Failure().refusal);
  if (const Outcome busy = database->SetBusyTimeout(busyMillis); !busy.Ok()) {
    return platform::Refused(path, busy.refusal);
  }
  const Result<int> version = ReadVersion(*database);
  if (!version) return platform::Refused(path, version.Failure().refusal);
  // Refused here, before any statement names a table.
  if (*version == 0) return platform::Refused(path, "holds no history yet");
  return HistoryReader(std::move(*database));
}

Result<std::vector<HistoryRow>> HistoryReader::Rows(const HistoryFilter& filter) {
  return ReadSpan(database, filter, {});
}

// One row more than the page holds says whether another follows.
Result<HistoryPage> HistoryReader::Page(const HistoryFilter& filter, std::optional<PageKey> after,
                                        std::size_t limit) {
  // With a limit of 50, each table is asked for 51 rows. If 51 or more come back in all, more is
  // set and the sorted rows are cut to the first 50.
  Result<std::vector<HistoryRow>> rows =
      ReadSpan(database, filter, {after, static_cast<std::int64_t>(limit) + 1});
  if (!rows) return rows.Failure();
  HistoryPage page;
  page.more = rows->size() > limit;
  if (page.more) rows->resize(limit);
  page.rows = std::move(*rows);
  return page;
}

Result<TableAt> HistoryReader::Table(UtcMillis time) {
  // IS matches a NULL controller, as needed for the clock and the turnout, where = would match
  // nothing. Among reports in the same millisecond the highest id wins.
  Result<Statement> latest = database.Prepare(
      "SELECT new FROM changes WHERE controller IS ?1 AND parameter = ?2 AND time <= ?3 "
      "ORDER BY time DESC, id DESC LIMIT 1");
  if (!latest) return latest.Failure();
  // The value of one tag of one controller (none for the clock and the turnout).
  const auto value = [&](std::optional<std::int64_t> controller,
                         char tag) -> Result<std::optional<std::string>> {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so each
    // lookup starts with a reset.
    Outcome bound = latest->Reset();
    if (bound.Ok()) bound = latest->BindOptional(1, controller);
    // A lone char has no terminating zero, so its length is given.
    if (bound.Ok()) bound = latest->Bind(2, std::string_view(&tag, 1));
    if (bound.Ok()) bound = latest->Bind(3, time);
    if (!bound.Ok()) return bound;
    const Result<bool> row = latest->Step();
    if (!row) return row.Failure();
    // No report up to that time is an answer, not a failure: an empty optional inside a good
    // result.
    if (!*row) return std::optional<std::string>();
    return std::optional<std::string>(latest->Text(0));
  };
  history::TableAt table;
  table.time = time;
  for (const model::CatalogueRow& row : model::kCatalogueRows) {
    if (row.item == model::TagItem::kClock || row.item == model::TagItem::kTurnout) {
      const Result<std::optional<std::string>> found = value(std::nullopt, row.tag);
      if (!found) return found.Failure();
      (row.item == model::TagItem::kClock ? table.clock : table.turnout) = *found;
      // Without this the clock and turnout tags would also be looked up for each controller.
      continue;
    }
    for (int controller = 1; controller <= kControllers; ++controller) {
      const Result<std::optional<std::string>> found = value(controller, row.tag);
      if (!found) return found.Failure();
      // A value never reported adds no key to the map; the output forms rely on its absence.
      if (*found) table.controllers[static_cast<std::size_t>(controller - 1)][row.tag] = **found;
    }
  }
  return table;
}

}  // namespace glzp::history
