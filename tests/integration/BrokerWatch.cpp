/*
 * Runs any number of MQTT sessions from the thread that calls Until and keeps a record of what
 * each one hears. Open builds a session, hands it its subscriptions and asks it to connect, but
 * does not wait for the broker's answer. Until then polls the sockets of all sessions together and
 * passes the results to the clients, which report back through the callbacks that fill the
 * records. The lists and the connect count are not cleared on a reconnect, so a condition sees the
 * whole life of its session.
 */
#include "tests/integration/BrokerWatch.h"

#include <poll.h>

#include <algorithm>

#include "tests/support/MosquittoProcess.h"

namespace glzp::integration {

namespace {

constexpr platform::Millis kLongestStep = 100;

}  // namespace

using platform::broker::Message;
using platform::broker::Reason;

void WatchedSession::Connected(const Reason& /*connack*/) {
  ++connects;
  up = true;
}

void WatchedSession::Disconnected(const Reason& /*why*/) {
  up = false;
}

void WatchedSession::MessageReceived(const Message& message) {
  messages.push_back(message);
}

void WatchedSession::PublishAcknowledged(int messageId) {
  acknowledged.push_back(messageId);
}

void WatchedSession::PublishRefused(int messageId, const Reason& why) {
  refused.emplace_back(messageId, why.code);
}

std::vector<std::string> WatchedSession::Payloads(const std::string& topic) const {
  std::vector<std::string> payloads;
  for (const Message& message : messages) {
    if (message.topic == topic) payloads.push_back(message.payload);
  }
  return payloads;
}

std::optional<std::string> WatchedSession::Last(const std::string& topic) const {
  // Searched from the newest end, so a later message on the topic hides an earlier one.
  for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
    if (message->topic == topic) return message->payload;
  }
  return std::nullopt;
}

WatchedSession& BrokerWatch::Open(const std::string& user, const std::string& clientId,
                                  const std::vector<std::string>& patterns) {
  platform::broker::ConnectSettings settings;
  settings.host = "127.0.0.1";
  settings.port = static_cast<std::uint16_t>(port);
  settings.user = user;
  settings.password = user.empty() ? "" : BrokerPassword(user);
  settings.clientId = clientId;
  // The client keeps a reference to this object for its callbacks and the caller gets one too, so
  // it lives on the heap: its address stays the same when the sessions vector grows.
  auto session = std::make_unique<WatchedSession>();
  session->client =
      std::make_unique<platform::broker::posix::MosquittoClient>(*library, settings, *session);
  for (const std::string& pattern : patterns) {
    [[maybe_unused]] const auto subscribed = session->client->Subscribe(pattern, 1);
  }
  [[maybe_unused]] const auto started = session->client->Connect();
  sessions.push_back(std::move(session));
  return *sessions.back();
}

bool BrokerWatch::Until(const std::function<bool()>& done, platform::Millis patience) {
  const platform::Millis deadline = clock.Now() + patience;
  // The condition comes before the deadline, so one that already holds succeeds even with no
  // patience left.
  while (!done()) {
    const platform::Millis now = clock.Now();
    if (now >= deadline) return false;
    std::vector<pollfd> fds;
    platform::Millis due = deadline;
    for (const auto& session : sessions) {
      const platform::broker::PollRequest request = session->client->Poll();
      // One entry for each session, in the same order: the loop after the poll matches them by
      // index.
      fds.push_back({request.fd, request.events, 0});
      const platform::Millis when = session->client->Due();
      if (when != platform::broker::BrokerClient::kNotDue) due = std::min(due, when);
    }
    // Sleeps until the nearest due time: 40 ms ahead waits 40, one already past waits 0, and 5000
    // ahead is cut to 100 so the condition is looked at again.
    const int timeout = static_cast<int>(std::clamp<platform::Millis>(due - now, 0, kLongestStep));
    poll(fds.data(), fds.size(), timeout);
    for (std::size_t i = 0; i < sessions.size(); ++i) {
      sessions[i]->client->Service(fds[i].revents, clock.Now());
    }
  }
  return true;
}

}  // namespace glzp::integration
