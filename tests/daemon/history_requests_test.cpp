// The history asked over the broker, on the fake broker: a page of rows in glzp-history's
// JSON with the cursor of the next, that next page, the table at a time, a request that
// is no filter, one without a response topic, the history off, and a page cut to its
// bytes.
//
// A page of 200 rows out of an evening of 41'000 rows takes under 1 ms of SQLite on the
// build machine (three index range scans of at most 201 rows each); the slowest filter
// is a controller no command names, whose commands are scanned to the end (1.4 ms for
// 10'000 of them). Nothing here asserts either.
#include "daemon/HistoryRequests.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "history/HistoryFormat.h"
#include "tests/daemon/DaemonRig.h"
#include "tests/support/TempTree.h"

namespace glzp::daemon {
namespace {

using json = nlohmann::json;
using platform::broker::Message;

constexpr history::UtcMillis kEvening = 1'798'745'400'000;  // 2026-12-31T19:30:00Z
const std::string kAnswers = DaemonRig::Topic("response/operator1/console-1");
const std::string kAsk = DaemonRig::Topic("history/get/operator1/console-1");

// Six rows of each kind, two in each millisecond, written as glzpd writes them, after
// glzpd's own start.
struct HistoryRequestRig {
  tests::TempTree tree;
  std::string path = tree.Path("history.sqlite").string();
  history::HistoryWriter writer = std::move(*history::HistoryWriter::Open(path));
  DaemonRig rig{true, nullptr, &writer};

  HistoryRequestRig() {
    for (int i = 0; i < 6; ++i) {
      const history::UtcMillis time = kEvening + i / 2;
      writer.Add(history::ChangeRow{time, 3, "G", std::to_string(i), std::to_string(i + 1)});
      writer.Add(
          history::CommandRow{time, i, "operator1", "console-1", "R3, G7", "queued", {}, {}});
      writer.Add(history::EventRow{time, "line", "answering", {}});
    }
    writer.FlushNow(kEvening);
    rig.TakePublished();
  }

  // The answer to one request, with its correlation data checked.
  json Ask(const std::string& request, const std::string& correlation = "ask-1") {
    rig.TakePublished();
    rig.Deliver({kAsk, request, 1, false, {kAnswers, correlation, 0}});
    rig.Round([] {});
    std::vector<json> answers;
    for (const auto& sent : rig.TakePublished()) {
      if (sent.message.topic != kAnswers) continue;
      EXPECT_EQ(sent.message.properties.correlationData, correlation);
      answers.push_back(json::parse(sent.message.payload));
    }
    EXPECT_EQ(answers.size(), 1U) << request;
    return answers.empty() ? json() : answers.front();
  }

  // glzp-history --json's objects for the filter, in its order.
  std::vector<json> Listed(const history::HistoryFilter& filter) {
    auto reader = history::HistoryReader::Open(path);
    const auto listed = reader->Rows(filter);
    std::vector<json> rows;
    for (const auto& row : *listed) rows.push_back(json::parse(history::JsonRow(row)));
    return rows;
  }
};

TEST(HistoryRequests, PagesOfRowsWithACursorGiveWhatGlzpHistoryLists) {
  HistoryRequestRig h;
  std::vector<json> seen;
  json cursor = nullptr;
  int pages = 0;
  do {
    json request = {{"limit", 5}, {"since", "2026-12-31T19:30:00.000Z"}};
    if (!cursor.is_null()) request["cursor"] = cursor;
    const json answer = h.Ask(request.dump());
    ASSERT_TRUE(answer.contains("rows")) << answer.dump();
    EXPECT_LE(answer["rows"].size(), 5U);
    for (const json& row : answer["rows"]) seen.push_back(row);
    cursor = answer["cursor"];
  } while (!cursor.is_null() && ++pages < 10);
  EXPECT_EQ(pages, 3);  // 18 rows in pages of 5
  history::HistoryFilter since;
  since.since = kEvening;
  EXPECT_EQ(seen, h.Listed(since));
}

TEST(HistoryRequests, TheFilterChoosesAsGlzpHistorysDoes) {
  HistoryRequestRig h;
  const json answer =
      h.Ask(R"({"controller":3,"since":1798745400001,"until":"2026-12-31T19:30:00.001Z"})");
  history::HistoryFilter filter;
  filter.controller = 3;
  filter.since = kEvening + 1;
  filter.until = kEvening + 1;
  EXPECT_EQ(answer["rows"].get<std::vector<json>>(), h.Listed(filter));
  EXPECT_EQ(answer["rows"].size(), 4U);
  EXPECT_TRUE(answer["cursor"].is_null());
  EXPECT_EQ(h.Ask(R"({"user":"operator2"})")["rows"].size(), 0U);
}

TEST(HistoryRequests, TheTableAtATimeIsGlzpHistorysAtAndHoldsTheValueThenReported) {
  HistoryRequestRig h;
  auto reader = history::HistoryReader::Open(h.path);
  struct Case {
    history::UtcMillis at;
    const char* speedChange;  // controller 3's G then, or null before any report
  };
  const Case cases[] = {
      {kEvening - 1, nullptr}, {kEvening, "2"}, {kEvening + 1, "4"}, {kEvening + 60'000, "6"}};
  for (const Case& c : cases) {
    const json answer = h.Ask(json{{"at", c.at}}.dump());
    ASSERT_TRUE(answer.contains("table")) << answer.dump();
    EXPECT_EQ(answer["table"], json::parse(history::TableJson(*reader->Table(c.at))));
    const json& third = answer["table"]["controllers"][2];
    EXPECT_EQ(third.value("G", json()), c.speedChange ? json(c.speedChange) : json()) << c.at;
  }
  EXPECT_EQ(h.Ask(R"({"at":"2026-12-31T19:30:00.001Z"})"), h.Ask(R"({"at":1798745400001})"));
}

TEST(HistoryRequests, ARequestThatIsNoFilterIsAnsweredWithWhy) {
  struct Case {
    const char* request;
    const char* why;
  };
  const Case cases[] = {
      {"R3, G77", "no JSON object"},
      {"[1,2]", "no JSON object"},
      {R"({"since":"-2h"})", "since:"},
      {R"({"until":"2026-12-31T20:15"})", "until:"},  // local time: glzpd's zone is not the asker's
      {R"({"since":"2026-12-31T19:30:00.1234Z"})", "since:"},
      {R"({"controller":9})", "controller:"},
      {R"({"controller":"3"})", "controller:"},
      {R"({"limit":0})", "limit:"},
      {R"({"cursor":"12.7.1"})", "cursor:"},
      {R"({"cursor":5})", "cursor:"},
      {R"({"colour":"red"})", "unknown field"},
      {R"({"at":"20:15"})", "at:"},
      {R"({"at":1798745400000,"controller":3})", "at:"},
      {R"({"cursor":null,"at":1798745400000})", "at:"},
  };
  HistoryRequestRig h;
  for (const Case& c : cases) {
    const json answer = h.Ask(c.request);
    ASSERT_TRUE(answer.contains("error")) << c.request << ": " << answer.dump();
    EXPECT_NE(answer["error"].get<std::string>().find(c.why), std::string::npos)
        << c.request << ": " << answer.dump();
  }
  // Too many rows asked for is no fault: the page is glzpd's size.
  EXPECT_EQ(h.Ask(R"({"limit":100000})")["rows"].size(), h.Listed({}).size());
}

TEST(HistoryRequests, ARequestWithoutAUsableResponseTopicIsDroppedAndLogged) {
  HistoryRequestRig h;
  const std::vector<std::string> topics{"", DaemonRig::Topic("state"), "elsewhere/answers",
                                        DaemonRig::Topic("response/+/x")};
  for (const std::string& topic : topics) {
    h.rig.log.lines.clear();
    h.rig.Deliver({kAsk, "{}", 1, false, {topic, "ask-1", 0}});
    h.rig.Round([] {});
    EXPECT_TRUE(h.rig.TakePublished().empty()) << topic;
    ASSERT_EQ(h.rig.log.lines.size(), 1U) << topic;
    EXPECT_TRUE(h.rig.log.lines.front().starts_with("history: ")) << h.rig.log.lines.front();
  }
}

TEST(HistoryRequests, WithTheHistoryOffTheAnswerSaysSo) {
  DaemonRig rig;
  rig.TakePublished();
  rig.Deliver({DaemonRig::Topic("history/get"), "{}", 1, false, {kAnswers, "ask-9", 0}});
  rig.Round([] {});
  const auto answers = rig.PayloadsOn("response/operator1/console-1");
  ASSERT_EQ(answers.size(), 1U);
  EXPECT_EQ(json::parse(answers.front()), json::parse(R"({"error":"history is off"})"));
}

TEST(HistoryRequests, APageStaysUnderItsBytesAndItsCursorFollowsTheLastRowIn) {
  history::HistoryPage page;
  for (int i = 0; i < 200; ++i) {
    history::HistoryRow row;
    row.kind = history::RowKind::kCommand;
    row.time = kEvening + i;
    row.id = i + 1;
    row.command = std::string(200, 'x');
    row.outcome = "refused";
    row.reason = std::string(100, 'y');
    page.rows.push_back(row);
  }
  const std::string answer = PageAnswer(page);
  EXPECT_LE(answer.size(), kPageBytes);
  const json parsed = json::parse(answer);
  const std::size_t taken = parsed["rows"].size();
  ASSERT_GT(taken, 0U);
  ASSERT_LT(taken, page.rows.size());
  EXPECT_EQ(history::ParseCursor(parsed["cursor"].get<std::string>()),
            history::KeyOf(page.rows[taken - 1]));
}

}  // namespace
}  // namespace glzp::daemon
