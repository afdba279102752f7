#include "relay/BrokerCheck.h"

#include <algorithm>
#include <utility>

#include "platform/broker/posix/ServiceUntil.h"

namespace glzp::relay {

namespace {

using platform::Refused;
using platform::broker::PublishOutcome;

constexpr int kRefusedCode = 0x80;  // a SUBACK code from here on refuses the pattern
// A level no layout can have (CheckTopicLevel takes no '.'), so no glzpd takes the probe.
constexpr const char* kProbeLevel = ".read-check";
constexpr const char* kProbePayload = "read check";

BrokerLine CheckingLine(BrokerLine line) {
  if (!line.clientId.empty()) line.clientId += "-check";
  return line;
}

}  // namespace

LineCheck::LineCheck(BrokerLine checked)
    : line(std::move(checked)),
      topics(line.url.layout),
      probeTopic(protocol::LayoutTopics(kProbeLevel)
                     .Of("command/" + line.url.user + '/' + line.clientId)) {}

void LineCheck::Start(BrokerClient& session) {
  client = &session;
  if (!client->Subscribe(Topic("status"), 0).Ok() || !client->Connect().Ok()) Finish();
}

void LineCheck::Finish(Outcome outcome) {
  verdict = std::move(outcome);
  stage = Stage::kDone;
}

void LineCheck::ReadsNothing(const std::string& how) {
  const std::string& user = line.url.user;
  const std::string who = user.empty() ? "an anonymous client" : "user '" + user + "'";
  const std::string fix =
      user.empty() ? "the ACL (acl_file) gives anonymous clients no read access; add 'topic "
                     "read glzp/#' before its first 'user' line"
                   : "the ACL (acl_file) gives it no read access, as for an account it does "
                     "not name; add 'topic read glzp/#' under 'user " +
                         user + "'";
  Finish(Refused(ShownUrl(line.url), "the broker lets " + who + " read nothing of layout '" +
                                         line.url.layout + "' (" + how + "): " + fix));
}

void LineCheck::Connected(const Reason& /*connack*/) {
  if (stage == Stage::kConnecting) stage = Stage::kStatus;
}

void LineCheck::Disconnected(const Reason& why) {
  if (stage == Stage::kDone) return;
  if (stage == Stage::kConnecting && why.permanent) {
    Finish(Refused(ShownUrl(line.url), why.text));
    return;
  }
  Finish();  // away, or gone during the check: the console's own open will say
}

void LineCheck::Subscribed(const std::vector<int>& codes) {
  if (std::any_of(codes.begin(), codes.end(), [](int code) { return code >= kRefusedCode; })) {
    ReadsNothing("its subscription was refused");
    return;
  }
  switch (stage) {
    case Stage::kStatus:
      // The retained status comes after the status's SUBACK, before the next one.
      stage = Stage::kFence;
      if (!client->Subscribe(Topic("report"), 0).Ok()) Finish();
      return;
    case Stage::kFence:
      if (statusSeen || line.url.user.empty()) {
        Finish();
        return;
      }
      stage = Stage::kProbeTopic;
      if (!client->Subscribe(probeTopic, 0).Ok()) Finish();
      return;
    case Stage::kProbeTopic: {
      stage = Stage::kEcho;
      // The broker hands the message to its subscribers before it acknowledges it.
      const PublishOutcome sent = client->Publish(probeTopic, kProbePayload, 1, false);
      if (!sent.Ok()) {
        Finish();
        return;
      }
      probeId = sent.messageId;
      return;
    }
    default:
      return;
  }
}

void LineCheck::MessageReceived(const Message& message) {
  if (message.topic == Topic("status")) statusSeen = true;
  if (message.topic == probeTopic) echoSeen = true;
}

void LineCheck::PublishAcknowledged(int messageId) {
  if (stage != Stage::kEcho || messageId != probeId) return;
  if (echoSeen) {
    Finish();  // it reads; no glzpd has published the layout yet
  } else {
    ReadsNothing("not even what it sends comes back");
  }
}

void LineCheck::PublishRefused(int messageId, const Reason& /*why*/) {
  if (stage == Stage::kEcho && messageId == probeId) Finish();  // it may not write: no telling
}

Outcome CheckBrokerLine(const Clock& clock, const BrokerLine& line, const ClientMaker& maker,
                        Millis budget) {
  const BrokerLine checking = CheckingLine(line);
  LineCheck check(checking);
  Result<std::unique_ptr<BrokerClient>> made = maker(ClientSettings(checking), check);
  if (!made || !*made) return {};  // the port's open says why
  BrokerClient& client = **made;
  check.Start(client);
  (void)platform::broker::posix::ServiceUntil(client, clock, budget,
                                              [&check] { return check.Done(); });
  client.Disconnect();
  client.Service(0, clock.Now());
  return check.Done() ? check.Verdict() : Outcome{};
}

}  // namespace glzp::relay
