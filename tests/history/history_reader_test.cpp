// glzp-history's reading of a real history file: the rows in time order and as the
// filters choose them, the table as it stood at a time, reading beside a writer in WAL
// mode, and the files it refuses, named.
#include "history/HistoryReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/history/HistoryFile.h"

namespace glzp::history {
namespace {

// Writes a short evening of rows through one connection and questions HistoryReader about them
// through another. The Evening fixture fills a new file for each test, and Listed boils rows down
// to short strings, so a whole result compares against one list. Times are offsets from this
// start, a minute before kNow, which lets a test sit exactly on a row's millisecond or one beside
// it. The last test leaves the fixture aside and opens paths that hold no usable history.
constexpr UtcMillis kStart = kNow - 60'000;

// An evening's first minute: glzpd starts, the first report, anna's edit of controller
// 3 and the report that brought it, bert's refused edit of controller 1, the line silent.
class Evening : public testing::Test {
 protected:
  Evening() {
    file.Event(kStart, "glzpd", "start");
    file.Event(kStart + 1, "line", "opened");
    // Four changes share this millisecond, so the expected lists also check that equal times keep
    // their insertion order.
    file.Change(kStart + 1'000, 1, "A", std::nullopt, "3");
    file.Change(kStart + 1'000, 3, "G", std::nullopt, "70");
    file.Change(kStart + 1'000, std::nullopt, "Z", std::nullopt, "20:29");
    file.Change(kStart + 1'000, std::nullopt, "W", std::nullopt, "12");
    // One command number gives two rows, one for each outcome; the poll comes with the sent one.
    file.Command(kStart + 5'000, 1, "anna", "console-1", "R3, G77", "queued");
    file.Command(kStart + 5'400, 1, "anna", "console-1", "R3, G77", "sent", std::nullopt, 6);
    file.Command(kStart + 6'000, 2, "bert", "console-2", "R1, A99", "refused", "out of range");
    file.Change(kStart + 6'050, 3, "G", "70", "77");
    file.Event(kStart + 9'000, "line", "silent", "no answer");
  }

  // Opens a new reader on every call, so the result reflects what is committed at that moment. The
  // checks are EXPECT because gtest's ASSERT cannot be used in a function that returns a value; a
  // failed open ends with an empty list instead.
  std::vector<std::string> Listed(const HistoryFilter& filter) {
    auto reader = HistoryReader::Open(file.path);
    EXPECT_TRUE(reader.Ok()) << reader.Failure().Text();
    if (!reader) return {};
    const auto rows = reader->Rows(filter);
    EXPECT_TRUE(rows.Ok()) << rows.Failure().Text();
    std::vector<std::string> listed;
    for (const HistoryRow& row : *rows) {
      switch (row.kind) {
        case RowKind::kChange:
          // A change reads as controller, parameter and new value, "3G=77"; one without a
          // controller starts with a dash, "-Z=20:29".
          listed.push_back((row.controller ? std::to_string(*row.controller) : "-") +
                           row.parameter + "=" + row.to);
          break;
        case RowKind::kCommand:
          listed.push_back(row.user.value_or("?") + " " + row.command + " " + row.outcome);
          break;
        case RowKind::kEvent:
          listed.push_back(row.eventKind + " " + row.event);
          break;
      }
    }
    return listed;
  }

  HistoryFile file;
};

TEST_F(Evening, TheFiltersChooseTheRowsInTimeOrder) {
  struct Case {
    const char* name;
    HistoryFilter filter;
    std::vector<std::string> rows;
  };
  // The filters are filled by position: since, until, controller, user. Controller 3 also selects
  // commands whose text names R3, but drops events and changes without a controller. A user
  // selects commands alone, and two conditions must both hold, so bert on controller 3 gives
  // nothing. Both time bounds include their own millisecond: 5400 to 6050 takes in the rows at
  // either end and leaves out the one at 5000.
  const Case cases[] = {
      {"all",
       {},
       {"glzpd start", "line opened", "1A=3", "3G=70", "-Z=20:29", "-W=12", "anna R3, G77 queued",
        "anna R3, G77 sent", "bert R1, A99 refused", "3G=77", "line silent"}},
      {"controller 3",
       {std::nullopt, std::nullopt, 3, std::nullopt},
       {"3G=70", "anna R3, G77 queued", "anna R3, G77 sent", "3G=77"}},
      {"user anna",
       {std::nullopt, std::nullopt, std::nullopt, "anna"},
       {"anna R3, G77 queued", "anna R3, G77 sent"}},
      {"user bert on controller 3", {std::nullopt, std::nullopt, 3, "bert"}, {}},
      {"since and until, both included",
       {kStart + 5'400, kStart + 6'050, std::nullopt, std::nullopt},
       {"anna R3, G77 sent", "bert R1, A99 refused", "3G=77"}},
      {"nothing yet", {std::nullopt, kStart - 1, std::nullopt, std::nullopt}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Listed(c.filter), c.rows) << c.name;
}

TEST_F(Evening, ACommandKnowsTheControllerItNamesAndARowItsFields) {
  auto reader = HistoryReader::Open(file.path);
  ASSERT_TRUE(reader.Ok());
  // Equal bounds pick out a single millisecond, and one row lies there.
  const auto rows = reader->Rows({kStart + 5'400, kStart + 5'400, std::nullopt, std::nullopt});
  ASSERT_TRUE(rows.Ok());
  ASSERT_EQ(rows->size(), 1U);
  const HistoryRow& sent = rows->front();
  // No controller was stored with the command; the 3 comes from "R3" in its text.
  EXPECT_EQ(sent.controller, 3);
  EXPECT_EQ(sent.number, 1);
  EXPECT_EQ(sent.client, "console-1");
  EXPECT_EQ(sent.poll, 6);
  EXPECT_FALSE(sent.reason);
}

TEST_F(Evening, TheTableIsEachValuesLatestReportAtOrBeforeTheTime) {
  auto reader = HistoryReader::Open(file.path);
  ASSERT_TRUE(reader.Ok());
  // The edit's report lies at 6050, so one millisecond earlier G is still 70. At 999 the first
  // report is a millisecond away and the table is empty, although two events are already in the
  // file.
  const auto before = reader->Table(kStart + 6'049);
  const auto at = reader->Table(kStart + 6'050);
  const auto empty = reader->Table(kStart + 999);
  ASSERT_TRUE(before.Ok() && at.Ok() && empty.Ok());
  EXPECT_EQ(before->controllers[2].at('G'), "70");
  EXPECT_EQ(at->controllers[2].at('G'), "77");
  EXPECT_EQ(at->controllers[0].at('A'), "3");
  // A controller holds just the values reported for it, not placeholders for the rest.
  EXPECT_EQ(at->controllers[0].size(), 1U);
  EXPECT_TRUE(at->controllers[7].empty());
  EXPECT_EQ(at->clock, "20:29");
  EXPECT_EQ(at->turnout, "12");
  for (const auto& values : empty->controllers) EXPECT_TRUE(values.empty());
  EXPECT_FALSE(empty->clock);
}

TEST_F(Evening, ReadsBesideAWriterAndSeesWhatItCommitted) {
  auto reader = HistoryReader::Open(file.path);
  ASSERT_TRUE(reader.Ok());
  ASSERT_TRUE(file.db->Exec("BEGIN IMMEDIATE").Ok());
  file.Change(kNow, 3, "G", "77", "80");
  // The fixture's last row is 51 seconds before kNow, so this filter can match nothing but the new
  // change.
  const HistoryFilter since{kNow, std::nullopt, std::nullopt, std::nullopt};
  const auto during = reader->Rows(since);
  ASSERT_TRUE(during.Ok()) << during.Failure().Text();
  // The reader neither waits for the writer's lock nor sees its pending row.
  EXPECT_TRUE(during->empty());
  ASSERT_TRUE(file.db->Exec("COMMIT").Ok());
  EXPECT_EQ(Listed(since), std::vector<std::string>{"3G=80"});
}

TEST(HistoryReaderOpen, RefusesWhatIsNoHistoryNamingTheFile) {
  tests::TempTree tree;
  const std::string text = tree.File("notes.txt", "not a database at all, just some text\n");
  const std::string missing = tree.Path("missing.sqlite");
  const std::string empty = tree.File("empty.sqlite");
  const std::string newer = tree.Path("newer.sqlite");
  const std::string other = tree.Path("other.sqlite");
  // Both files are valid SQLite. The second keeps user_version at its default of 0, so its table
  // is what marks it as foreign. Each connection closes at the end of its round, before a reader
  // opens the file.
  for (const auto& [path, sql] : {std::pair{newer, "PRAGMA user_version = 3"},
                                  std::pair{other, "CREATE TABLE trains(name TEXT)"}}) {
    auto db = platform::database::Database::Open(path, platform::database::OpenMode::kReadWrite);
    ASSERT_TRUE(db.Ok());
    ASSERT_TRUE(db->Exec(sql).Ok());
  }
  struct Case {
    std::string path;
    const char* why;
  };
  const Case cases[] = {
      {missing, "no such file"},   {tree.root.string(), "a directory"},
      {text, "not a database"},    {empty, "no history yet"},
      {newer, "newer version (3"}, {other, "not a history database"},
  };
  for (const Case& c : cases) {
    const auto reader = HistoryReader::Open(c.path);
    ASSERT_FALSE(reader.Ok()) << c.path;
    const std::string said = reader.Failure().Text();
    // The reason must open with the path exactly as it was given, so a user can tell which file
    // was meant.
    EXPECT_TRUE(said.starts_with(c.path + ": ")) << said;
    EXPECT_NE(said.find(c.why), std::string::npos) << said;
  }
  // The refused open must not have created the file.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
}  // namespace glzp::history
