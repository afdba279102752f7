// The history asked for over the broker, the real glzpd between the simulator and a real
// mosquitto with the shipped ACL: an operator's request with a response topic and
// correlation data is answered with a bounded page and a cursor that brings the next;
// home asks on the plain topic; a visitor and an anonymous client get nothing, their
// requests never reach glzpd; and a page is never handed to another client's topic.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/database/Database.h"
#include "tests/integration/BrokerWatch.h"
#include "tests/integration/DaemonProcess.h"
#include "tests/support/MosquittoProcess.h"
#include "tests/support/SimProcess.h"

namespace glzp::integration {
namespace {

using nlohmann::json;
using platform::broker::Message;

constexpr platform::Millis kPatience = 30'000;
constexpr std::size_t kPage = 20;
// The first report's values alone are more than two pages.
constexpr std::int64_t kRowsWanted = 3 * kPage;
// A page's bounds, whatever the request asks for.
constexpr std::size_t kMostRows = 200;
constexpr std::size_t kMostBytes = 12'288;  // 12 KiB

std::string Topic(const std::string& name) {
  return "glzp/it/" + name;
}

std::int64_t ChangeRows(const std::string& path) {
  auto db = platform::database::Database::Open(path, platform::database::OpenMode::kReadOnly);
  if (!db) return -1;
  auto statement = db->Prepare("SELECT count(*) FROM changes");
  if (!statement) return -1;
  auto row = statement->Step();
  return row && *row ? statement->Int(0) : -1;
}

// One account's session, with what it asked and what came back.
struct Asker {
  WatchedSession* session = nullptr;
  std::string requests;  // the topic it asks on
  std::string answers;   // its own response topic

  int Ask(const std::string& filter, const std::string& correlation,
          const std::string& answerTopic = {}) const {
    const auto sent = session->client->Publish(
        requests, filter, 1, false, {answerTopic.empty() ? answers : answerTopic, correlation});
    return sent.Ok() ? sent.messageId : -1;
  }
  // The broker took or refused the publish.
  bool Settled(int messageId) const {
    const auto& done = session->acknowledged;
    const bool taken = std::find(done.begin(), done.end(), messageId) != done.end();
    return taken || std::any_of(session->refused.begin(), session->refused.end(),
                                [&](const auto& refusal) { return refusal.first == messageId; });
  }
  const Message* Answer(const std::string& correlation) const {
    for (const Message& message : session->messages) {
      if (message.properties.correlationData == correlation) return &message;
    }
    return nullptr;
  }
};

class HistoryBrokerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(broker.Start()) << broker.Log();
    ASSERT_TRUE(sim.Started());
    daemon = std::make_unique<DaemonProcess>(sim.Device(), broker.Port(), "it");
    watch = std::make_unique<BrokerWatch>(broker.Port());
    path = daemon->Directory() + "/history.sqlite";
    ASSERT_TRUE(daemon->Start({"--history", path}));
    // What the broker hands glzpd, seen beside it.
    spy = &watch->Open("glzpd", "history-spy", {Topic("history/#")});
    ASSERT_TRUE(Until([&] { return ChangeRows(path) >= kRowsWanted; })) << daemon->Log();
  }

  Asker Open(const std::string& user, const std::string& client, bool named) {
    Asker asker;
    asker.session = &watch->Open(user, client, {Topic("#")});
    asker.requests = Topic("history/get") + (named ? "/" + user + "/" + client : "");
    asker.answers = Topic("response/" + user + "/" + client);
    EXPECT_TRUE(Until([&] { return asker.session->up; }));
    return asker;
  }

  // The answer to a request, once it came.
  std::optional<json> Asked(const Asker& asker, const std::string& filter,
                            const std::string& correlation) {
    if (asker.Ask(filter, correlation) < 0) return std::nullopt;
    if (!Until([&] { return asker.Answer(correlation) != nullptr; })) return std::nullopt;
    const Message& answer = *asker.Answer(correlation);
    EXPECT_EQ(answer.topic, asker.answers);
    EXPECT_LE(answer.payload.size(), kMostBytes);
    return json::parse(answer.payload, nullptr, false);
  }

  bool Until(const std::function<bool()>& done) { return watch->Until(done, kPatience); }

  // Whether the broker handed glzpd any request on this topic.
  bool Reached(const std::string& topic) const { return !spy->Payloads(topic).empty(); }

  MosquittoProcess broker{MosquittoOptions{GLZP_MOSQUITTO_ACL, false, {}}};
  SimProcess sim;
  std::unique_ptr<DaemonProcess> daemon;
  std::unique_ptr<BrokerWatch> watch;
  WatchedSession* spy = nullptr;
  std::string path;
};

TEST_F(HistoryBrokerTest, AnOperatorGetsAPageAndItsCursorTheNextHomeAsksToo) {
  const Asker operator1 = Open("operator1", "console-1", true);
  const std::string limit = R"({"limit":)" + std::to_string(kPage);
  const std::optional<json> first = Asked(operator1, limit + "}", "page-1");
  ASSERT_TRUE(first && first->is_object()) << daemon->Log();
  ASSERT_EQ((*first)["rows"].size(), kPage) << first->dump();
  ASSERT_TRUE((*first)["cursor"].is_string()) << first->dump();

  const std::optional<json> second =
      Asked(operator1, limit + R"(,"cursor":)" + (*first)["cursor"].dump() + "}", "page-2");
  ASSERT_TRUE(second && second->is_object()) << daemon->Log();
  ASSERT_EQ((*second)["rows"].size(), kPage) << second->dump();
  // The two pages are the oldest rows asked for at once, in order, none twice.
  const std::optional<json> both =
      Asked(operator1, R"({"limit":)" + std::to_string(2 * kPage) + "}", "pages-1-2");
  ASSERT_TRUE(both && both->is_object());
  json joined = (*first)["rows"];
  for (const json& row : (*second)["rows"]) joined.push_back(row);
  EXPECT_EQ(joined, (*both)["rows"]);

  // However much is asked for, a page stays bounded.
  const std::optional<json> most = Asked(operator1, R"({"limit":100000})", "page-most");
  ASSERT_TRUE(most && most->is_object());
  EXPECT_LE((*most)["rows"].size(), kMostRows);
  EXPECT_GE((*most)["rows"].size(), static_cast<std::size_t>(kRowsWanted));

  const Asker home = Open("home", "scenes", false);
  const std::optional<json> homePage = Asked(home, limit + "}", "home-1");
  ASSERT_TRUE(homePage && homePage->is_object()) << daemon->Log();
  EXPECT_EQ((*homePage)["rows"], (*first)["rows"]);
}

// Neither's request reaches glzpd, and no answer reaches them: asked after theirs, an
// operator's comes back, and theirs never came.
TEST_F(HistoryBrokerTest, AVisitorAndAnAnonymousClientGetNothing) {
  const Asker visitor = Open("visitor", "board-1", true);
  const Asker anonymous = Open("", "board-2", false);
  const Asker operator1 = Open("operator1", "console-1", true);
  const int visitorAsked = visitor.Ask("{}", "visitor-1");
  const int visitorOnOperators = visitor.Ask("{}", "visitor-2", operator1.answers);
  const int anonymousAsked = anonymous.Ask("{}", "anonymous-1", operator1.answers);
  ASSERT_TRUE(Until([&] {
    return visitor.Settled(visitorAsked) && visitor.Settled(visitorOnOperators) &&
           anonymous.Settled(anonymousAsked);
  }));
  ASSERT_TRUE(Asked(operator1, "{}", "page-1")) << daemon->Log();
  ASSERT_TRUE(Until([&] { return Reached(operator1.requests); }));

  EXPECT_FALSE(Reached(visitor.requests));
  EXPECT_FALSE(Reached(anonymous.requests));
  for (const char* correlation : {"visitor-1", "visitor-2", "anonymous-1"}) {
    EXPECT_EQ(operator1.Answer(correlation), nullptr) << correlation;
  }
  for (const Asker* reader : {&visitor, &anonymous}) {
    for (const Message& message : reader->session->messages) {
      EXPECT_FALSE(message.topic.starts_with(Topic("response/"))) << message.topic;
      EXPECT_FALSE(message.topic.starts_with(Topic("history/"))) << message.topic;
    }
  }
}

// The broker lets operator2 name any response topic; glzpd answers it on its own alone.
TEST_F(HistoryBrokerTest, APageIsNeverHandedToAnotherClientsTopic) {
  const Asker operator1 = Open("operator1", "console-1", true);
  const Asker operator2 = Open("operator2", "console-2", true);
  const Asker console9 = Open("operator1", "console-9", true);
  const int stolen = operator2.Ask("{}", "stolen-1", operator1.answers);
  const int twin = console9.Ask("{}", "stolen-2", operator1.answers);
  ASSERT_TRUE(Until([&] { return operator2.Settled(stolen) && console9.Settled(twin); }));
  ASSERT_TRUE(Until([&] { return Reached(operator2.requests) && Reached(console9.requests); }));
  ASSERT_TRUE(Asked(operator1, "{}", "own-1")) << daemon->Log();
  EXPECT_EQ(operator1.Answer("stolen-1"), nullptr);
  EXPECT_EQ(operator1.Answer("stolen-2"), nullptr);
  EXPECT_NE(daemon->Log().find("history: response topic refused: " + operator1.answers),
            std::string::npos)
      << daemon->Log();
  // Its own topic still gets its page.
  ASSERT_TRUE(Asked(operator2, "{}", "own-2")) << daemon->Log();
}

}  // namespace
}  // namespace glzp::integration
