#include "daemon/OwnerProbe.h"

#include <utility>

namespace glzp::daemon {

OwnerProbe::OwnerProbe(std::string layout, const platform::Clock& clock)
    : base("glzp/" + std::move(layout) + "/"), clock(clock) {}

platform::broker::Outcome OwnerProbe::Start(platform::broker::BrokerClient& broker) {
  client = &broker;
  for (const char* leaf : {"status", "owner", "owner/probe"}) {
    if (auto subscribed = client->Subscribe(base + leaf, 1); !subscribed.Ok()) return subscribed;
  }
  return client->Connect();
}

OwnerProbe::Verdict OwnerProbe::Decide() const {
  if (refused) return Verdict::kRefused;
  if (!owner.empty()) return Verdict::kServed;
  if (status == "offline" || (echoed && status != "online")) return Verdict::kFree;
  if (upSince && clock.Now() >= *upSince + kAnswerWait) return Verdict::kFree;
  return Verdict::kWaiting;
}

void OwnerProbe::Connected(const platform::broker::Reason& /*connack*/) {
  upSince = clock.Now();
  // The subscriptions went first on this session, so the answer cannot pass them.
  (void)client->Publish(base + "owner/probe", "", 0, false);
}

void OwnerProbe::Disconnected(const platform::broker::Reason& why) {
  reason = why.text;
  // A refusal with a reason code (a wrong password, no access) will not change by
  // waiting; a broker that is not there yet is the main session's to wait for.
  if (why.code >= 0x80) refused = true;
}

void OwnerProbe::MessageReceived(const platform::broker::Message& message) {
  if (message.topic == base + "owner/probe") {
    echoed = true;
  } else if (message.topic == base + "status") {
    status = message.payload;
  } else if (message.topic == base + "owner" && !message.retain && !message.payload.empty()) {
    owner = message.payload;  // sent now, in answer: its glzpd is alive
  }
}

}  // namespace glzp::daemon
