#include "daemon/HomeAssistantListener.h"

#include <utility>

#include "platform/base/Version.h"

namespace glzp::daemon {

namespace {

constexpr std::string_view kBack = "online";

}  // namespace

HomeAssistantListener::HomeAssistantListener(Parts listenerParts)
    : parts(std::move(listenerParts)),
      names{parts.settings.prefix, parts.layout, std::string(platform::kVersion)} {
  if (parts.settings.on) {
    parts.outside.Add(names.prefix + "/status", {},
                      [this](const platform::broker::Message& m) { HomeAssistantSaid(m); });
  }
  // Not its own messages: what glzpd publishes or clears there does not come back.
  parts.outside.Add(DiscoveryPattern(names), {true, false},
                    [this](const platform::broker::Message& m) { Found(m); });
}

void HomeAssistantListener::Started(bool /*lineUp*/) {
  if (!parts.settings.on) return;
  messages = DiscoveryMessages(parts.session.catalogue, names);
  for (const DiscoveryMessage& message : messages) ours.insert(message.topic);
}

void HomeAssistantListener::RoundEnded() {
  if (cleared > 0) {
    parts.log.Line("home assistant: " + std::to_string(cleared) +
                   " discovery messages of an earlier run removed");
    cleared = 0;
  }
}

// All of them or, once one does not go, none more: without a session none would, and
// the next session announces them again.
void HomeAssistantListener::Announce() {
  if (!parts.settings.on) return;
  for (const DiscoveryMessage& message : messages) {
    if (const auto sent = parts.publisher.Publish(message.topic, message.payload, 1, true);
        !sent.Ok()) {
      parts.log.Line("home assistant: discovery not published: " + sent.refusal);
      return;
    }
  }
}

// Home Assistant's birth message: it may have lost its entities, so they come again.
void HomeAssistantListener::HomeAssistantSaid(const platform::broker::Message& message) {
  if (message.payload == kBack) Announce();
}

// A configuration the broker keeps under the layout's node that this run does not
// publish (all of them while discovery is off): left by an earlier run, so it goes
// (empty and retained: the broker then forgets it).
void HomeAssistantListener::Found(const platform::broker::Message& message) {
  if (!message.retain || (message.payload.empty() && message.oversized == 0)) return;
  if (ours.contains(message.topic)) return;
  if (parts.publisher.Publish(message.topic, "", 1, true).Ok()) ++cleared;
}

}  // namespace glzp::daemon
