#include "daemon/Publisher.h"

#include <algorithm>

namespace glzp::daemon {

void Publisher::SessionBegan() {
  sessionUp = true;
  retainedFlights.clear();
  retainedIds.clear();
}

platform::broker::PublishOutcome Publisher::Publish(
    const std::string& topic, const std::string& payload, int qos, bool retain,
    const platform::broker::MessageProperties& props) {
  if (broker == nullptr || !sessionUp) return {{"no session with the broker"}, 0};
  return broker->Publish(topic, payload, qos, retain, props);
}

// Events and answers wait in the outbox and go at QoS 0 as the connection takes them: a
// sender that misses its answer asks again. At most kOutbox wait (kHeldEvents while no
// session is up), the oldest dropped first; how many were dropped is told once the
// outbox is empty again.
void Publisher::Event(HeldEvent event) {
  const std::size_t bound = sessionUp ? kOutbox : kHeldEvents;
  while (outbox.size() >= bound) {
    outbox.pop_front();
    ++droppedEvents;
  }
  outbox.push_back(std::move(event));
}

void Publisher::FlushOutbox() {
  if (broker == nullptr || !sessionUp) return;
  for (std::size_t sent = 0; !outbox.empty() && sent < kOutPerRound && !broker->Backlogged();
       ++sent) {
    const HeldEvent& event = outbox.front();
    if (!Publish(event.topic, event.payload, 0, false, event.properties).Ok()) return;
    outbox.pop_front();
  }
  if (outbox.empty() && droppedEvents > 0) {
    log.Line("broker: " + std::to_string(droppedEvents) +
             " events dropped, the oldest first, while they could not go");
    (void)Publish(topics.Of("event"), DroppedJson(droppedEvents), 0, false);
    droppedEvents = 0;
  }
}

bool Publisher::Retain(const std::string& name, const std::string& payload, bool force, int qos) {
  const auto found = published.find(name);
  if (!force && found != published.end() && found->second == payload) return true;
  if (!sessionUp) return false;
  published[name] = payload;
  Retained(name, payload, qos);
  return true;
}

const std::string* Publisher::Published(const std::string& name) const {
  const auto found = published.find(name);
  return found == published.end() ? nullptr : &found->second;
}

// One message of a retained topic in flight at a time: a newer one waits behind it and
// replaces any that waited before, so the broker holds the newest as soon as it can.
void Publisher::Retained(const std::string& name, const std::string& payload, int qos) {
  if (const auto flight = retainedFlights.find(name); flight != retainedFlights.end()) {
    const int waitingQos = flight->second.waiting ? flight->second.waiting->second : 0;
    flight->second.waiting = std::pair{payload, std::max(qos, waitingQos)};
    return;
  }
  const auto sent = Publish(topics.Of(name), payload, qos, true);
  if (sent.Ok() && qos > 0) {
    retainedFlights[name] = {sent.messageId, std::nullopt};
    retainedIds[sent.messageId] = name;
  } else if (!sent.Ok()) {
    published.erase(name);  // goes again with the next round that has it
  }
}

// The topic's next message may go now, the newest that waited.
void Publisher::Acknowledged(int messageId) {
  const auto id = retainedIds.find(messageId);
  if (id == retainedIds.end()) return;
  const std::string name = id->second;
  retainedIds.erase(id);
  const auto flight = retainedFlights.find(name);
  if (flight == retainedFlights.end() || flight->second.messageId != messageId) return;
  std::optional<std::pair<std::string, int>> waiting = std::move(flight->second.waiting);
  retainedFlights.erase(flight);
  if (waiting) Retained(name, waiting->first, waiting->second);
}

}  // namespace glzp::daemon
