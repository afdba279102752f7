// The evening's record end to end: glzpd with its history on, between the simulator and a
// real mosquitto; an edit typed on a console on mqtt:// is found with glzp-history under
// the operator's name, with its outcome and the value change the next report brought;
// one controller's rows are that controller's alone; and the table as it stood before
// the edit still holds the old value.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/e2e/edit_keys.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/broker_stack.h"

namespace glzp::e2e {
namespace {

using json = nlohmann::json;
using std::chrono::seconds;

constexpr std::chrono::milliseconds kUpLimit = seconds(40);
// The edit goes with the next poll, its report a second later, its rows within a second.
constexpr std::chrono::milliseconds kRecordLimit = seconds(15);

// glzp-history's standard output for the database and the options.
std::string History(const std::string& database, const std::string& options) {
  const std::string command =
      ShellQuoted(GLZP_HISTORY_BINARY) + " --db " + ShellQuoted(database) + " " + options + " 2>&1";
  return integration::ShellOutput(command);
}

std::vector<json> JsonLines(const std::string& text) {
  std::vector<json> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    if (end > start) lines.push_back(json::parse(text.substr(start, end - start), nullptr, false));
    start = end + 1;
  }
  return lines;
}

bool IsAddressChangeTo12(const json& row) {
  return row.value("kind", "") == "change" && row.value("controller", 0) == 3 &&
         row.value("parameter", "") == "A" && row.value("to", "") == "12";
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text.data();
}

TEST(HistoryE2e, AnEditFromAConsoleIsRecordedWithWhoMadeItAndTheChangeItBrought) {
  if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
  BrokerStack stack;
  ASSERT_TRUE(stack.Started()) << stack.Broker().Log();
  const std::string database = stack.PathOf("history.sqlite");
  ASSERT_TRUE(stack.StartDaemon({"--history", database}));
  TmuxPane& typing = stack.AddConsole("operator1");
  ASSERT_TRUE(stack.WaitForLiveTables(kUpLimit)) << stack.Screens();
  // The first report's values are in the record; "before" is a whole second after them.
  std::string firstSecond;
  ASSERT_TRUE(TmuxPane::WaitFor(
      [&] {
        for (const json& row : JsonLines(History(database, "--json --controller 3"))) {
          if (row.value("kind", "") == "change") firstSecond = row.value("time", "").substr(0, 19);
        }
        return !firstSecond.empty();
      },
      kRecordLimit))
      << stack.DaemonLog();
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return UtcNow().substr(0, 19) > firstSecond; }, kUpLimit));
  const std::string before = UtcNow();

  ASSERT_TRUE(TypeAddress(typing, "12")) << stack.Screens();
  typing.SendKeys({"Enter"});
  std::vector<json> rows;
  const auto recorded = [&] {
    rows = JsonLines(History(database, "--json"));
    bool sent = false;
    bool changed = false;
    for (const json& row : rows) {
      sent = sent || (row.value("kind", "") == "command" && row.value("outcome", "") == "sent" &&
                      row.value("command", "") == "R3, A12");
      changed = changed || IsAddressChangeTo12(row);
    }
    return sent && changed;
  };
  ASSERT_TRUE(TmuxPane::WaitFor(recorded, kRecordLimit))
      << History(database, "") << stack.DaemonLog();
  for (const json& row : rows) {
    if (row.value("kind", "") != "command") continue;
    EXPECT_EQ(row.value("user", ""), "operator1") << row.dump();
    EXPECT_FALSE(row.value("client", "").empty()) << row.dump();
  }

  // One controller's rows: its changes and the commands that name it.
  const std::vector<json> third = JsonLines(History(database, "--json --controller 3"));
  ASSERT_FALSE(third.empty());
  for (const json& row : third) {
    if (row.value("kind", "") == "change") {
      EXPECT_EQ(row.value("controller", 0), 3) << row.dump();
    } else {
      EXPECT_EQ(row.value("command", "").rfind("R3,", 0), 0U) << row.dump();
    }
  }

  // The table as it stood before the edit.
  const json table = json::parse(History(database, "--json --at " + before), nullptr, false);
  ASSERT_TRUE(table.is_object()) << History(database, "--at " + before);
  EXPECT_EQ(table["controllers"][2]["controller"], 3);
  EXPECT_EQ(table["controllers"][2].value("A", ""), "7") << table.dump();
}

}  // namespace
}  // namespace glzp::e2e
