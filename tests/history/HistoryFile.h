// A history database in a temporary folder for glzp-history's tests: the real schema,
// rows put in as glzpd would have written them, and the zone the times are read in.
//   HistoryFile  the file, its writing connection, and a row of each table in one call
//   CentralZone  TZ set to central European time (with summer time) while it lives
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "history/HistorySchema.h"
#include "history/When.h"
#include "platform/database/Database.h"
#include "tests/support/TempTree.h"

namespace glzp::history {

// 2026-12-31T19:30:00Z, 20:30 in Berlin.
inline constexpr UtcMillis kNow = 1'798'745'400'000;

// The zone belongs to the whole process, not to this object: any local time converted between
// construction and destruction sees it. Tests that read or print local time therefore hold one for
// their whole body. Nested instances must end in reverse order, since each puts back the value it
// found.
class CentralZone {
 public:
  CentralZone() {
    // Copied into a string at once, because the pointer getenv returns may not outlive the setenv
    // below.
    if (const char* zone = std::getenv("TZ")) before = zone;
    // A POSIX rule rather than a zone name, so no zone database is needed: one hour ahead of UTC,
    // summer time from the last Sunday in March to the last in October.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  ~CentralZone() {
    // An unset TZ and an empty one mean different things to the C library, so "was not set" is
    // kept apart and restored with unsetenv.
    if (before) {
      setenv("TZ", before->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  CentralZone(const CentralZone&) = delete;
  CentralZone& operator=(const CentralZone&) = delete;

 private:
  std::optional<std::string> before;
};

class HistoryFile {
 public:
  HistoryFile() {
    auto opened =
        platform::database::Database::Open(path, platform::database::OpenMode::kReadWrite);
    EXPECT_TRUE(opened.Ok()) << opened.Failure().Text();
    db.emplace(std::move(*opened));
    // With a write-ahead log, another connection can read the last committed state while this one
    // holds a write transaction open.
    EXPECT_TRUE(db->Exec("PRAGMA journal_mode = WAL").Ok());
    EXPECT_TRUE(PrepareSchema(*db).Ok());
  }

  void Change(UtcMillis time, std::optional<std::int64_t> controller, std::string_view parameter,
              std::optional<std::string> old, std::string_view now) {
    // The id counts up within one millisecond: the first change at a time finds no maximum and
    // gets 1, the next gets 2. Rows of equal time thus keep their insertion order when sorted by
    // time and id.
    Insert(
        "INSERT INTO changes(time, id, controller, parameter, old, new) VALUES(?1, (SELECT "
        "coalesce(max(id), 0) + 1 FROM changes WHERE time = ?1), ?2, ?3, ?4, ?5)",
        [&](platform::database::Statement& s) {
          return Each({s.Bind(1, time), s.BindOptional(2, controller), s.Bind(3, parameter),
                       s.BindOptional(4, old), s.Bind(5, now)});
        });
  }
  void Command(UtcMillis time, std::int64_t number, std::optional<std::string> user,
               std::optional<std::string> client, std::string_view command,
               std::string_view outcome, std::optional<std::string> reason = std::nullopt,
               std::optional<std::int64_t> poll = std::nullopt) {
    Insert(
        "INSERT INTO commands(time, number, user, client, command, outcome, reason, poll) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        [&](platform::database::Statement& s) {
          return Each({s.Bind(1, time), s.Bind(2, number), s.BindOptional(3, user),
                       s.BindOptional(4, client), s.Bind(5, command), s.Bind(6, outcome),
                       s.BindOptional(7, reason), s.BindOptional(8, poll)});
        });
  }
  void Event(UtcMillis time, std::string_view kind, std::string_view event,
             std::optional<std::string> detail = std::nullopt) {
    Insert("INSERT INTO events(time, kind, event, detail) VALUES(?1, ?2, ?3, ?4)",
           [&](platform::database::Statement& s) {
             return Each(
                 {s.Bind(1, time), s.Bind(2, kind), s.Bind(3, event), s.BindOptional(4, detail)});
           });
  }

  // The order of these three matters: path is built from tree, and db, declared last, is destroyed
  // first, so the connection closes before the folder object goes.
  tests::TempTree tree;
  std::string path = tree.Path("history.sqlite").string();
  std::optional<platform::database::Database> db;

 private:
  // The binds have all run, left to right, by the time this looks at them; one failure makes the
  // whole row fail.
  static bool Each(std::initializer_list<platform::Outcome> outcomes) {
    for (const platform::Outcome& outcome : outcomes) {
      if (!outcome.Ok()) return false;
    }
    return true;
  }
  // The assertions return from this helper alone: the failure is recorded, but the calling test
  // goes on.
  template <typename Bind>
  void Insert(std::string_view sql, Bind bind) {
    auto statement = db->Prepare(sql);
    ASSERT_TRUE(statement.Ok()) << statement.Failure().Text();
    ASSERT_TRUE(bind(*statement));
    const auto done = statement->Step();
    ASSERT_TRUE(done.Ok()) << done.Failure().Text();
  }
};

}  // namespace glzp::history
