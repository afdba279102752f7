// The SQLite wrapper on real files: open modes, statements bound, stepped and read,
// failures named with the file, and a lock held by another connection.
#include "platform/database/Database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/TempTree.h"

namespace glzp::platform::database {
namespace {

// The path is built from the tree, so the tree is declared first. Nothing exists at that path
// until a test opens or writes it.
class DatabaseFile : public testing::Test {
 protected:
  tests::TempTree tree;
  std::string path = tree.Path("test.sqlite").string();

  // Uses EXPECT because a fatal assertion can't be used in a function that returns a value.
  Database OpenOrFail(OpenMode mode = OpenMode::kReadWrite) {
    auto opened = Database::Open(path, mode);
    EXPECT_TRUE(opened.Ok()) << opened.Failure().Text();
    return std::move(*opened);
  }
};

TEST_F(DatabaseFile, WritesAndReadsRowsThroughBoundStatements) {
  auto db = OpenOrFail();
  ASSERT_TRUE(db.Exec("CREATE TABLE t(n INTEGER, s TEXT)").Ok());
  auto insert = db.Prepare("INSERT INTO t VALUES(?1, ?2)");
  ASSERT_TRUE(insert.Ok()) << insert.Failure().Text();
  const std::optional<std::string> none;
  // A value beyond 32 bits shows that the full width survives. The cast comes before the shift,
  // which would overflow an int.
  ASSERT_TRUE(insert->Bind(1, std::int64_t{1} << 40).Ok());
  ASSERT_TRUE(insert->Bind(2, "R3, G77").Ok());
  ASSERT_TRUE(insert->Step().Ok());
  // SQLite takes new bindings only after a stepped statement has been reset. The reset keeps the
  // old values, so both parameters are bound again to become NULL.
  ASSERT_TRUE(insert->Reset().Ok());
  ASSERT_TRUE(insert->BindOptional(1, std::optional<std::int64_t>{}).Ok());
  ASSERT_TRUE(insert->BindOptional(2, none).Ok());
  ASSERT_TRUE(insert->Step().Ok());

  auto select = db.Prepare("SELECT n, s FROM t ORDER BY rowid");
  ASSERT_TRUE(select.Ok());
  EXPECT_EQ(select->ColumnCount(), 2);
  auto row = select->Step();
  ASSERT_TRUE(row.Ok() && *row);
  // Columns are counted from 0, while the parameters above start at 1.
  EXPECT_EQ(select->Int(0), std::int64_t{1} << 40);
  EXPECT_EQ(select->Text(1), "R3, G77");
  row = select->Step();
  ASSERT_TRUE(row.Ok() && *row);
  EXPECT_TRUE(select->IsNull(0));
  EXPECT_TRUE(select->IsNull(1));
  row = select->Step();
  // The end of the rows is a success holding false; a failed step would not be Ok. Hence the two
  // separate checks.
  ASSERT_TRUE(row.Ok());
  EXPECT_FALSE(*row);
}

TEST_F(DatabaseFile, ReadOnlyMakesNoFileAndRefusesWrites) {
  auto missing = Database::Open(path, OpenMode::kReadOnly);
  ASSERT_FALSE(missing.Ok());
  EXPECT_NE(missing.Failure().Text().find(path), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path));

  // The temporary connection creates the file and closes at the end of this statement, before the
  // read-only one opens it.
  ASSERT_TRUE(OpenOrFail().Exec("CREATE TABLE t(n)").Ok());
  auto reader = OpenOrFail(OpenMode::kReadOnly);
  EXPECT_FALSE(reader.Exec("INSERT INTO t VALUES(1)").Ok());
  EXPECT_TRUE(reader.Prepare("SELECT n FROM t").Ok());
}

TEST_F(DatabaseFile, AFileThatIsNoDatabaseIsRefusedByNameAndLeftAsItWas) {
  const std::string text(4096, 'x');
  tree.File("test.sqlite", text);
  // Opening succeeds even here, because SQLite reads the file's header only when a statement first
  // needs it. The refusal therefore comes from Exec.
  auto db = OpenOrFail();
  const auto read = db.Exec("PRAGMA user_version");
  ASSERT_FALSE(read.Ok());
  EXPECT_NE(read.Text().find(path), std::string::npos);
  EXPECT_NE(read.Text().find("not a database"), std::string::npos) << read.Text();
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
}

TEST_F(DatabaseFile, ABadStatementSaysWhy) {
  auto db = OpenOrFail();
  auto statement = db.Prepare("SELEKT 1");
  ASSERT_FALSE(statement.Ok());
  EXPECT_NE(statement.Failure().Text().find("syntax error"), std::string::npos);
  // An error of another kind must not look like a lock, which a caller could wait out.
  EXPECT_FALSE(db.LastWasBusy());
}

TEST_F(DatabaseFile, ALockHeldElsewhereIsBusyAndTheTransactionCanBeLeft) {
  auto holder = OpenOrFail();
  ASSERT_TRUE(holder.Exec("PRAGMA journal_mode=WAL; CREATE TABLE t(n)").Ok());
  // In WAL mode this holds the write lock while other connections can still read.
  ASSERT_TRUE(holder.Exec("BEGIN EXCLUSIVE; INSERT INTO t VALUES(1)").Ok());
  EXPECT_TRUE(holder.InTransaction());

  auto writer = OpenOrFail();
  // With no waiting the attempt fails at once; the holder runs on this same thread and could not
  // commit during a wait.
  ASSERT_TRUE(writer.SetBusyTimeout(0).Ok());
  // BEGIN IMMEDIATE asks for the write lock itself, so the failure comes before a transaction is
  // open and none has to be rolled back.
  const auto tried = writer.Exec("BEGIN IMMEDIATE; INSERT INTO t VALUES(2); COMMIT");
  EXPECT_FALSE(tried.Ok());
  EXPECT_TRUE(writer.LastWasBusy()) << tried.Text();
  EXPECT_FALSE(writer.InTransaction());

  ASSERT_TRUE(holder.Exec("COMMIT").Ok());
  EXPECT_TRUE(writer.Exec("BEGIN IMMEDIATE; INSERT INTO t VALUES(2); COMMIT").Ok());
  // The busy mark belongs to the latest call: a success clears it.
  EXPECT_FALSE(writer.LastWasBusy());
}

}  // namespace
}  // namespace glzp::platform::database
