// glzpd's history on the fake platform: the first report writes every value once, a
// still layout writes nothing more, a command's outcomes are kept with their sender, and
// a write that fails is said once in the log and on the event topic, as is its end.
#include "daemon/HistoryListener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/database/Database.h"
#include "tests/daemon/DaemonRig.h"
#include "tests/support/TempTree.h"

namespace glzp::daemon {
namespace {

using platform::database::Database;
using platform::database::OpenMode;

std::int64_t Count(const std::string& path, const std::string& query) {
  auto db = Database::Open(path, OpenMode::kReadOnly);
  auto count = db->Prepare(query);
  EXPECT_TRUE(count.Ok()) << count.Failure().Text();
  EXPECT_TRUE(count->Step().Ok());
  return count->Int(0);
}

struct HistoryRig {
  tests::TempTree tree;
  std::string path = tree.Path("history.sqlite").string();
  history::HistoryWriter writer = std::move(*history::HistoryWriter::Open(path));
  DaemonRig rig;
  HistoryRig() {
    rig.daemon.session.Listen(std::make_unique<HistoryListener>(HistoryListener::Parts{
        writer, rig.fake.clock, rig.utc, rig.log, rig.daemon.publisher, rig.daemon.topics}));
  }
};

TEST(HistoryListener, TheFirstReportWritesEveryValueAndAStillLayoutNothingMore) {
  HistoryRig h;
  h.rig.TickAnswered("W1\r");
  h.rig.Ticks(1);
  const std::int64_t values = model::kControllers * (model::kParameters + 1) + 2;
  EXPECT_EQ(Count(h.path, "SELECT count(*) FROM changes WHERE old IS NULL"), values);
  const auto transactions = h.writer.Transactions();
  for (int i = 0; i < 10; ++i) h.rig.TickAnswered("W1\r");
  EXPECT_EQ(h.writer.Transactions(), transactions);
  EXPECT_EQ(Count(h.path, "SELECT count(*) FROM changes"), values);
}

TEST(HistoryListener, ACommandsOutcomesAreKeptWithItsSender) {
  HistoryRig h;
  h.rig.TickAnswered();
  h.rig.Command("command", "R3, G77");
  h.rig.TickAnswered();
  h.rig.Ticks(2);
  EXPECT_EQ(Count(h.path,
                  "SELECT count(*) FROM commands WHERE user = 'operator1' AND client = "
                  "'console-1' AND command = 'R3, G77' AND outcome = 'queued'"),
            1);
  EXPECT_EQ(
      Count(h.path, "SELECT count(*) FROM commands WHERE outcome = 'sent' AND poll IS NOT NULL"),
      1);
}

// The table dropped under the writer: a failure that is no lock held elsewhere.
TEST(HistoryListener, AWriteThatFailsIsSaidOnceAndSoIsItsEnd) {
  HistoryRig h;
  h.rig.TickAnswered("W1\r");
  h.rig.Ticks(1);
  auto other = Database::Open(h.path, OpenMode::kReadWrite);
  ASSERT_TRUE(other->Exec("DROP TABLE changes").Ok());
  h.rig.TickAnswered("W2\r");
  for (int i = 0; i < 3; ++i) h.rig.TickAnswered("W2\r");
  const auto said = [&h](const std::string& start) {
    return std::count_if(h.rig.log.lines.begin(), h.rig.log.lines.end(),
                         [&](const std::string& line) { return line.starts_with(start); });
  };
  const auto events = [&h](const std::string& part) {
    const std::vector<std::string> all = h.rig.PayloadsOn("event");
    return std::count_if(all.begin(), all.end(), [&](const std::string& payload) {
      return payload.find(part) != std::string::npos;
    });
  };
  EXPECT_EQ(said("history: stopped"), 1);
  EXPECT_EQ(events(R"({"type":"history","event":"stopped","reason":)"), 1);
  EXPECT_EQ(events("no such table: changes"), 1);
  EXPECT_GT(h.writer.Waiting(), 0U);

  ASSERT_TRUE(other
                  ->Exec("CREATE TABLE changes(id INTEGER PRIMARY KEY, time INTEGER NOT NULL, "
                         "controller INTEGER, parameter TEXT NOT NULL, old TEXT, new TEXT NOT "
                         "NULL)")
                  .Ok());
  for (int i = 0; i < 3; ++i) h.rig.TickAnswered("W2\r");
  EXPECT_EQ(said("history: writing again to " + h.path), 1);
  EXPECT_EQ(events(R"({"type":"history","event":"resumed"})"), 1);
  EXPECT_EQ(said("history: stopped"), 1);
  EXPECT_EQ(h.writer.Waiting(), 0U);
  EXPECT_EQ(Count(h.path, "SELECT count(*) FROM changes WHERE parameter = 'W' AND new = '2'"), 1);
}

}  // namespace
}  // namespace glzp::daemon
