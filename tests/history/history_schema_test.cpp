// The history's schema on real files: made on an empty file, kept on a second open, a
// file of the first version brought to the present one with its rows, and a file that is
// not ours refused by name and left byte for byte.
#include "history/HistorySchema.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "history/HistoryWriter.h"
#include "platform/database/Database.h"
#include "tests/support/TempTree.h"

namespace glzp::history {
namespace {

using platform::database::Database;
using platform::database::OpenMode;

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

Database Opened(const std::string& path) {
  auto db = Database::Open(path, OpenMode::kReadWrite);
  EXPECT_TRUE(db.Ok()) << db.Failure().Text();
  return std::move(*db);
}

TEST(HistorySchema, AnEmptyFileBecomesVersionOneAndStaysSo) {
  tests::TempTree tree;
  const std::string path = tree.Path("h.sqlite").string();
  {
    Database db = Opened(path);
    ASSERT_TRUE(PrepareSchema(db).Ok());
    ASSERT_TRUE(db.Exec("INSERT INTO events(time, kind, event) VALUES(1, 'glzpd', 'start')").Ok());
  }
  Database db = Opened(path);
  auto version = ReadVersion(db);
  ASSERT_TRUE(version.Ok()) << version.Failure().Text();
  EXPECT_EQ(*version, kSchemaVersion);
  ASSERT_TRUE(PrepareSchema(db).Ok());
  auto rows = db.Prepare("SELECT count(*) FROM events");
  ASSERT_TRUE(rows.Ok() && rows->Step().Ok());
  EXPECT_EQ(rows->Int(0), 1);
}

// Rows as the first version kept them, a change at the same millisecond as another.
constexpr const char* kVersionOneRows = R"(
INSERT INTO changes VALUES(7, 2000, 3, 'G', '10', '20'), (8, 2000, NULL, 'W', NULL, '2'),
  (9, 1000, 1, 'L', '4', '5');
INSERT INTO commands VALUES(4, 1500, 1, 'operator1', 'console-1', 'R3, G20', 'sent', NULL, 12);
INSERT INTO events VALUES(2, 900, 'glzpd', 'start', 'line open');
)";

std::string Text(Database& db, const std::string& sql) {
  auto statement = db.Prepare(sql);
  EXPECT_TRUE(statement.Ok()) << statement.Failure().Text();
  auto row = statement->Step();
  EXPECT_TRUE(row.Ok() && *row) << sql;
  return statement->Text(0);
}

TEST(HistorySchema, AFileOfTheFirstVersionKeepsItsRowsAndTheirOrder) {
  tests::TempTree tree;
  const std::string path = tree.Path("h.sqlite").string();
  Database db = Opened(path);
  ASSERT_TRUE(PrepareSchema(db, 1).Ok());
  ASSERT_TRUE(db.Exec(kVersionOneRows).Ok());
  ASSERT_TRUE(PrepareSchema(db).Ok());
  auto version = ReadVersion(db);
  ASSERT_TRUE(version.Ok());
  EXPECT_EQ(*version, kSchemaVersion);
  EXPECT_EQ(Text(db,
                 "SELECT group_concat(time || ' ' || id || ' ' || ifnull(controller, '-') || "
                 "' ' || parameter || ' ' || ifnull(old, '-') || ' ' || new, '; ') FROM "
                 "(SELECT * FROM changes ORDER BY time, id)"),
            "1000 9 1 L 4 5; 2000 7 3 G 10 20; 2000 8 - W - 2");
  EXPECT_EQ(Text(db, "SELECT user || ' ' || poll FROM commands WHERE id = 4"), "operator1 12");
  EXPECT_EQ(Text(db, "SELECT detail FROM events WHERE id = 2"), "line open");
  EXPECT_EQ(Text(db,
                 "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE "
                 "type = 'index' AND tbl_name = 'changes' AND sql IS NOT NULL ORDER BY name)"),
            "changes_by_controller");
  EXPECT_EQ(Text(db, "PRAGMA integrity_check"), "ok");

  // The writer goes on where the first version stopped, a millisecond shared.
  auto writer = HistoryWriter::Open(path);
  ASSERT_TRUE(writer.Ok()) << writer.Failure().Text();
  writer->Add(ChangeRow{2000, 3, "H", "1", "2"});
  writer->Add(ChangeRow{2000, 3, "M", "5", "6"});
  writer->FlushNow(3000);
  EXPECT_TRUE(writer->Stopped().Ok()) << writer->Stopped().Text();
  EXPECT_EQ(Text(db,
                 "SELECT group_concat(id || parameter, ' ') FROM (SELECT * FROM changes "
                 "WHERE time = 2000 ORDER BY id)"),
            "7G 8W 9H 10M");
}

struct Foreign {
  const char* name;
  const char* setUp;    // SQL making the file; empty: the file is the text below
  const char* text;     // the file's bytes when no SQL
  const char* refusal;  // part of the reason
};

constexpr Foreign kForeign[] = {
    {"not a database", "", "departure times, not SQL\n", "not a database"},
    {"a newer version", "PRAGMA user_version = 3", "", "newer version (3"},
    {"another program's tables", "CREATE TABLE trains(n)", "", "other tables"},
};

TEST(HistorySchema, AFileNotOursIsRefusedByNameAndNeverChanged) {
  for (const Foreign& foreign : kForeign) {
    SCOPED_TRACE(foreign.name);
    tests::TempTree tree;
    const std::string path = tree.File("h.sqlite", foreign.text).string();
    if (*foreign.setUp != '\0') {
      ASSERT_TRUE(Opened(path).Exec(foreign.setUp).Ok());
    }
    const std::string before = Bytes(path);
    {
      Database db = Opened(path);
      const auto prepared = PrepareSchema(db);
      ASSERT_FALSE(prepared.Ok());
      EXPECT_NE(prepared.Text().find(path), std::string::npos) << prepared.Text();
      EXPECT_NE(prepared.Text().find(foreign.refusal), std::string::npos) << prepared.Text();
    }
    EXPECT_EQ(Bytes(path), before);
  }
}

}  // namespace
}  // namespace glzp::history
