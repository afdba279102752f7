// glzpd's history on the fake platform: the first report writes every value once, a
// still layout writes nothing more, and a command's outcomes are kept with their sender.
#include "daemon/HistoryListener.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/database/Database.h"
#include "tests/daemon/DaemonRig.h"
#include "tests/support/TempTree.h"

namespace glzp::daemon {
namespace {

using platform::database::Database;
using platform::database::OpenMode;

// Opens its own read-only connection on each call, so it counts only what the writer has already
// committed to the file. The query must yield a row whose first column is an integer, which
// count(*) does even when nothing matches.
std::int64_t Count(const std::string& path, const std::string& query) {
  auto db = Database::Open(path, OpenMode::kReadOnly);
  auto count = db->Prepare(query);
  EXPECT_TRUE(count.Ok()) << count.Failure().Text();
  EXPECT_TRUE(count->Step().Ok());
  return count->Int(0);
}

// Members build on each other in order: path needs tree, and writer needs path. rig comes last and
// so is destroyed first, while the writer handed to its listener still exists.
struct HistoryRig {
  tests::TempTree tree;
  std::string path = tree.Path("history.sqlite").string();
  history::HistoryWriter writer = std::move(*history::HistoryWriter::Open(path));
  DaemonRig rig;
  HistoryRig() {
    rig.daemon.session.Listen(std::make_unique<HistoryListener>(
        HistoryListener::Parts{writer, rig.fake.clock, rig.utc, rig.log}));
  }
};

TEST(HistoryListener, TheFirstReportWritesEveryValueAndAStillLayoutNothingMore) {
  HistoryRig h;
  h.rig.TickAnswered("W1\r");
  h.rig.Ticks(1);
  const std::int64_t values = model::kControllers * (model::kParameters + 1) + 2;
  EXPECT_EQ(Count(h.path, "SELECT count(*) FROM changes WHERE old IS NULL"), values);
  // The row count alone would miss a transaction that adds no change row, so the writer's
  // transaction count must stand still over the ten polls too.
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
  // Being sent is a row of its own, not an update of the queued one: the same file must still hold
  // the queued row counted above.
  EXPECT_EQ(
      Count(h.path, "SELECT count(*) FROM commands WHERE outcome = 'sent' AND poll IS NOT NULL"),
      1);
}

}  // namespace
}  // namespace glzp::daemon
