// The history's schema on real files: made at version 1 on an empty file, kept on a
// second open, and a file that is not ours refused by name and left byte for byte.
#include "history/HistorySchema.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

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

struct Foreign {
  const char* name;
  const char* setUp;    // SQL making the file; empty: the file is the text below
  const char* text;     // the file's bytes when no SQL
  const char* refusal;  // part of the reason
};

constexpr Foreign kForeign[] = {
    {"not a database", "", "departure times, not SQL\n", "not a database"},
    {"a newer version", "PRAGMA user_version = 2", "", "newer version (2"},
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
