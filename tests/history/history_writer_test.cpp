// The history writer on a real file, time handed in: one transaction a second at most,
// nothing when still, rows kept (bounded) while another process holds the lock, old
// rows pruned a little at a time, and the WAL cut back once checkpointed.
#include "history/HistoryWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/database/Database.h"
#include "tests/support/TempTree.h"

namespace glzp::history {
namespace {

using platform::database::Database;
using platform::database::OpenMode;

constexpr UtcMillis kEvening = 1'798'747'200'000;  // 2026-12-31T20:00:00Z

ChangeRow Change(std::int64_t controller, std::string now, UtcMillis time = kEvening) {
  return {time, controller, "G", std::nullopt, std::move(now)};
}

class WriterFile : public testing::Test {
 protected:
  tests::TempTree tree;
  std::string path = tree.Path("history.sqlite").string();

  HistoryWriter Writer(WriterSettings settings = {}) {
    auto writer = HistoryWriter::Open(path, settings);
    EXPECT_TRUE(writer.Ok()) << writer.Failure().Text();
    return std::move(*writer);
  }
  std::int64_t Count(const std::string& table) {
    auto db = Database::Open(path, OpenMode::kReadOnly);
    auto count = db->Prepare("SELECT count(*) FROM " + table);
    EXPECT_TRUE(count.Ok() && count->Step().Ok());
    return count->Int(0);
  }
};

TEST_F(WriterFile, WritesAtMostOneTransactionASecond) {
  HistoryWriter writer = Writer();
  writer.Add(Change(3, "77"));
  writer.Flush(0, kEvening);
  EXPECT_EQ(writer.Transactions(), 1U);
  for (platform::Millis now = 100; now < 1000; now += 100) {
    writer.Add(Change(3, std::to_string(now)));
    writer.Flush(now, kEvening);
  }
  EXPECT_EQ(writer.Transactions(), 1U);
  EXPECT_EQ(Count("changes"), 1);
  writer.Flush(1000, kEvening);
  EXPECT_EQ(writer.Transactions(), 2U);
  EXPECT_EQ(Count("changes"), 10);
  EXPECT_EQ(writer.Waiting(), 0U);
}

// After a checkpoint the WAL starts again from nothing, so the frames that follow are
// appended, never written over blocks of an earlier round.
TEST_F(WriterFile, TheWalIsCutBackOnceCheckpointed) {
  HistoryWriter writer = Writer();
  const auto walBytes = [this] {
    std::error_code missing;
    const auto size = std::filesystem::file_size(path + "-wal", missing);
    return missing ? std::uintmax_t{0} : size;
  };
  std::uintmax_t largest = 0;
  platform::Millis now = 0;
  // The WAL is checkpointed at 1000 frames; it never grows much past them.
  for (int second = 0; second < 1500; ++second, now += 1000) {
    writer.Add(Change(1 + second % 8, std::to_string(second % 100), kEvening + now));
    writer.Flush(now, kEvening + now);
    largest = std::max(largest, walBytes());
  }
  ASSERT_TRUE(writer.Stopped().Ok()) << writer.Stopped().Text();
  EXPECT_GT(largest, 1000U * 1024U);
  EXPECT_LT(walBytes(), largest / 2);
}

TEST_F(WriterFile, AStillLayoutWritesNothing) {
  HistoryWriter writer = Writer();
  writer.Add(EventRow{kEvening, "glzpd", "start", std::nullopt});
  writer.FlushNow(kEvening);
  const auto size = [this] {
    return std::filesystem::file_size(path) + std::filesystem::file_size(path + "-wal");
  };
  const auto before = size();
  for (platform::Millis now = 1000; now <= 60'000; now += 1000) writer.Flush(now, kEvening);
  EXPECT_EQ(writer.Transactions(), 1U);
  EXPECT_EQ(size(), before);
}

TEST_F(WriterFile, ALockHeldElsewhereKeepsTheNewestRowsForLater) {
  HistoryWriter writer = Writer({.days = 365, .rowLimit = 3});
  auto holder = Database::Open(path, OpenMode::kReadWrite);
  ASSERT_TRUE(holder->Exec("BEGIN EXCLUSIVE").Ok());
  for (int i = 1; i <= 5; ++i) writer.Add(Change(i, std::to_string(i)));
  writer.Flush(0, kEvening);
  EXPECT_TRUE(writer.Stopped().Ok()) << writer.Stopped().Text();
  EXPECT_EQ(writer.Waiting(), 3U);
  EXPECT_EQ(writer.Dropped(), 2U);

  ASSERT_TRUE(holder->Exec("COMMIT").Ok());
  writer.Flush(999, kEvening);
  EXPECT_EQ(writer.Waiting(), 3U);
  writer.Flush(1000, kEvening);
  EXPECT_EQ(writer.Waiting(), 0U);
  auto first = holder->Prepare("SELECT min(controller) FROM changes");
  ASSERT_TRUE(first.Ok() && first->Step().Ok());
  EXPECT_EQ(first->Int(0), 3);
  EXPECT_EQ(Count("changes"), 3);
}

TEST_F(WriterFile, OldRowsArePrunedALittleInEachWrite) {
  HistoryWriter writer = Writer({.days = 1, .rowLimit = 10'000});
  const UtcMillis old = kEvening - 2 * HistoryWriter::kDay;
  for (int i = 0; i < WriterSettings::kPruneRows + 50; ++i) writer.Add(Change(1, "1", old));
  writer.FlushNow(old);
  ASSERT_EQ(Count("changes"), WriterSettings::kPruneRows + 50);

  writer.Add(Change(2, "2"));
  writer.FlushNow(kEvening);
  EXPECT_EQ(Count("changes"), 51);
  writer.Add(Change(2, "3"));
  writer.FlushNow(kEvening);
  EXPECT_EQ(Count("changes"), 2);
}

// A row becomes old while glzpd runs, one of each table; rows that come back from a clock
// set back count as well.
TEST_F(WriterFile, ARowThatGrowsOldWhileWritingIsPrunedThen) {
  HistoryWriter writer = Writer({.days = 1, .rowLimit = 10'000});
  writer.Add(Change(1, "1"));
  writer.Add(CommandRow{kEvening, 1, "operator1", "console-1", "W2", "sent", std::nullopt, 4});
  writer.Add(EventRow{kEvening, "line", "answering", std::nullopt});
  writer.FlushNow(kEvening);
  const UtcMillis dayOn = kEvening + HistoryWriter::kDay;
  writer.Add(Change(2, "2", dayOn - 1));
  writer.Add(Change(3, "3", kEvening - 1));  // the clock was set back
  writer.FlushNow(dayOn - 1);
  EXPECT_EQ(Count("changes"), 3);
  // A day after the clock's row: that one goes, the others are a millisecond short.
  writer.Add(Change(4, "4", dayOn));
  writer.FlushNow(dayOn);
  EXPECT_EQ(Count("changes"), 3);
  EXPECT_EQ(Count("commands"), 1);
  writer.Add(Change(5, "5", dayOn + 1));
  writer.FlushNow(dayOn + 1);
  EXPECT_EQ(Count("changes"), 3);
  EXPECT_EQ(Count("commands"), 0);
  EXPECT_EQ(Count("events"), 0);
}

}  // namespace
}  // namespace glzp::history
