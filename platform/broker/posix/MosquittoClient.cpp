#include "platform/broker/posix/MosquittoClient.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/broker/BrokerRefusal.h"
#include "platform/broker/ShortestMessage.h"
#include "platform/broker/posix/MosquittoApi.h"

namespace glzp::platform::broker::posix {

namespace {

std::string ErrorText(const MosquittoApi& api, int rc) {
  if (rc == MOSQ_ERR_ERRNO) return std::strerror(errno);
  return api.strerror(rc);
}

// The property's text, or empty; the library hands out a copy to free.
std::string StringProperty(const MosquittoApi& api, const mosquitto_property* properties,
                           int identifier) {
  char* value = nullptr;
  if (api.propertyReadString(properties, identifier, &value, false) == nullptr) return {};
  std::string text = value != nullptr ? value : "";
  std::free(value);  // NOLINT(cppcoreguidelines-no-malloc): allocated by the library
  return text;
}

std::string BinaryProperty(const MosquittoApi& api, const mosquitto_property* properties,
                           int identifier) {
  void* value = nullptr;
  std::uint16_t length = 0;
  if (api.propertyReadBinary(properties, identifier, &value, &length, false) == nullptr) {
    return {};
  }
  std::string bytes(static_cast<const char*>(value), length);
  std::free(value);  // NOLINT(cppcoreguidelines-no-malloc): allocated by the library
  return bytes;
}

int SubscribeFlags(SubscribeOptions options) {
  return (options.noLocal ? MQTT_SUB_OPT_NO_LOCAL : 0) |
         (options.retainedNever ? MQTT_SUB_OPT_SEND_RETAIN_NEVER : 0);
}

MosquittoClient& Self(void* object) {
  return *static_cast<MosquittoClient*>(object);
}

void ConnectCallback(mosquitto* /*handle*/, void* object, int reasonCode, int /*flags*/,
                     const mosquitto_property* /*properties*/) {
  Self(object).OnConnect(reasonCode);
}

void DisconnectCallback(mosquitto* /*handle*/, void* object, int code,
                        const mosquitto_property* /*properties*/) {
  Self(object).OnDisconnect(code);
}

void PublishCallback(mosquitto* /*handle*/, void* object, int messageId, int reasonCode,
                     const mosquitto_property* properties) {
  MosquittoClient& client = Self(object);
  client.OnPublish(messageId, reasonCode,
                   StringProperty(client.Api(), properties, MQTT_PROP_REASON_STRING));
}

void SubscribeCallback(mosquitto* /*handle*/, void* object, int /*messageId*/, int count,
                       const int* granted, const mosquitto_property* /*properties*/) {
  std::vector<int> codes;
  if (granted != nullptr && count > 0) codes.assign(granted, granted + count);
  Self(object).OnSubscribe(std::move(codes));
}

// Only what went wrong: the TLS check says why here alone.
void LogCallback(mosquitto* /*handle*/, void* object, int level, const char* text) {
  if (level == MOSQ_LOG_ERR && text != nullptr) Self(object).OnErrorLogged(text);
}

void MessageCallback(mosquitto* /*handle*/, void* object, const mosquitto_message* received,
                     const mosquitto_property* properties) {
  // Checked where it enters: an oversized message is dropped before it is copied.
  if (received->topic == nullptr || received->payloadlen < 0) return;
  const std::size_t topicLength = std::strlen(received->topic);
  if (topicLength > kMaxTopic) return;
  Message message;
  message.topic.assign(received->topic, topicLength);
  message.qos = received->qos;
  message.retain = received->retain;
  if (static_cast<std::size_t>(received->payloadlen) > kMaxPayload) {
    message.oversized = static_cast<std::size_t>(received->payloadlen);
    Self(object).OnMessage(std::move(message));
    return;
  }
  if (received->payloadlen > 0) {
    message.payload.assign(static_cast<const char*>(received->payload),
                           static_cast<std::size_t>(received->payloadlen));
  }
  const MosquittoApi& api = Self(object).Api();
  message.properties.responseTopic = StringProperty(api, properties, MQTT_PROP_RESPONSE_TOPIC);
  message.properties.correlationData = BinaryProperty(api, properties, MQTT_PROP_CORRELATION_DATA);
  std::uint32_t expiry = 0;
  if (api.propertyReadInt32(properties, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL, &expiry, false) !=
      nullptr) {
    // A message that is due to expire now still has a moment left.
    message.properties.expirySeconds = std::max<std::uint32_t>(expiry, 1);
  }
  if (message.properties.responseTopic.size() > kMaxTopic ||
      message.properties.correlationData.size() > kMaxCorrelationData) {
    return;
  }
  Self(object).OnMessage(std::move(message));
}

// A numeric host for the library, so that it does not look the name up again.
std::string NumericHost(const platform::posix::SocketAddress& address) {
  std::array<char, NI_MAXHOST> host{};
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address.address), address.length, host.data(),
                  host.size(), nullptr, 0, NI_NUMERICHOST) != 0) {
    return {};
  }
  return host.data();
}

// Counts a call from outside as long as it runs, so that events it causes wait.
class CallScope {
 public:
  explicit CallScope(int& counter) : depth(counter) { ++depth; }
  ~CallScope() { --depth; }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  int& depth;
};

}  // namespace

MosquittoClient::MosquittoClient(MosquittoLibrary& library, ConnectSettings settings,
                                 BrokerEvents& events)
    : api(library.Api()), settings(std::move(settings)), events(events) {}

MosquittoClient::~MosquittoClient() {
  if (handle != nullptr) api.destroy(handle);
}

Outcome MosquittoClient::Prepare() {
  if (settings.keepaliveSeconds < 5) return {"the keep-alive is 5 seconds at least"};
  if (settings.tls && !settings.caFile.empty() && access(settings.caFile.c_str(), R_OK) != 0) {
    return {"CA file " + settings.caFile + ": " + std::strerror(errno)};
  }
  handle =
      api.newClient(settings.clientId.empty() ? nullptr : settings.clientId.c_str(), true, this);
  if (handle == nullptr)
    return {"the broker client cannot be set up: " + ErrorText(api, MOSQ_ERR_ERRNO)};
  api.intOption(handle, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  api.connectV5CallbackSet(handle, ConnectCallback);
  api.disconnectV5CallbackSet(handle, DisconnectCallback);
  api.publishV5CallbackSet(handle, PublishCallback);
  api.messageV5CallbackSet(handle, MessageCallback);
  api.subscribeV5CallbackSet(handle, SubscribeCallback);
  int rc = MOSQ_ERR_SUCCESS;
  if (settings.tls) {
    rc = settings.caFile.empty()
             ? api.intOption(handle, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
             : api.tlsSet(handle, settings.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) return {"TLS cannot be set up: " + ErrorText(api, rc)};
  }
  if (!settings.user.empty()) {
    const char* password = settings.password.empty() ? nullptr : settings.password.c_str();
    rc = api.usernamePwSet(handle, settings.user.c_str(), password);
    if (rc != MOSQ_ERR_SUCCESS) return {"the user name is refused: " + ErrorText(api, rc)};
  }
  if (settings.maximumPacketSize > 0) {
    if (Outcome declared = DeclareMaximumPacketSize(); !declared.Ok()) return declared;
  }
  if (settings.will) {
    const LastWill& will = *settings.will;
    rc = api.willSetV5(handle, will.topic.c_str(), static_cast<int>(will.payload.size()),
                       will.payload.data(), will.qos, will.retain, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) return {"the last will is refused: " + ErrorText(api, rc)};
  }
  return {};
}

// The library takes CONNECT properties only with its blocking connect, which keeps them
// for every later attempt, the non-blocking ones included. Given a port no connection
// can have, it keeps them and refuses to connect, before it has touched the network.
Outcome MosquittoClient::DeclareMaximumPacketSize() {
  mosquitto_property* properties = nullptr;
  int rc =
      api.propertyAddInt32(&properties, MQTT_PROP_MAXIMUM_PACKET_SIZE, settings.maximumPacketSize);
  if (rc == MOSQ_ERR_SUCCESS) {
    rc = api.connectBindV5(handle, settings.host.c_str(), -1, settings.keepaliveSeconds, nullptr,
                           properties);
  }
  api.propertyFreeAll(&properties);
  if (rc != MOSQ_ERR_INVAL) {
    return {"the largest packet cannot be declared: " + ErrorText(api, rc)};
  }
  return {};
}

Outcome MosquittoClient::Connect() {
  const CallScope scope(inCall);
  if (state != State::Idle) return {};
  if (handle == nullptr) {
    Outcome prepared = Prepare();
    if (!prepared.Ok()) {
      if (handle != nullptr) api.destroy(handle);
      handle = nullptr;
      return prepared;
    }
  }
  state = State::Waiting;
  retryAt = now;  // the next Service tries
  return {};
}

void MosquittoClient::Disconnect() {
  const CallScope scope(inCall);
  if (state == State::Idle) return;
  const bool session = state == State::Connected;
  state = State::Idle;
  if (handle != nullptr && api.socket(handle) >= 0) {
    if (session) {
      api.disconnectV5(handle, MQTT_RC_NORMAL_DISCONNECTION, nullptr);
    } else {
      shutdown(api.socket(handle), SHUT_RDWR);
      api.loopRead(handle, 1);  // sees the end and closes the socket
    }
  }
  Deliver([](BrokerEvents& handler) { handler.Disconnected({0, "disconnected"}); });
}

PublishOutcome MosquittoClient::Publish(const std::string& topic, const std::string& payload,
                                        int qos, bool retain, const MessageProperties& response) {
  const CallScope scope(inCall);
  if (state != State::Connected) return {{"no session with the broker"}, 0};
  if (response.correlationData.size() > std::numeric_limits<std::uint16_t>::max()) {
    return {{"the correlation data is longer than 65535 bytes"}, 0};
  }
  if (payload.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return {{"the payload is too long"}, 0};
  }
  mosquitto_property* properties = nullptr;
  if (!response.responseTopic.empty()) {
    api.propertyAddString(&properties, MQTT_PROP_RESPONSE_TOPIC, response.responseTopic.c_str());
  }
  if (!response.correlationData.empty()) {
    api.propertyAddBinary(&properties, MQTT_PROP_CORRELATION_DATA, response.correlationData.data(),
                          static_cast<std::uint16_t>(response.correlationData.size()));
  }
  if (response.expirySeconds > 0) {
    api.propertyAddInt32(&properties, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL, response.expirySeconds);
  }
  int messageId = 0;
  const int rc = api.publishV5(handle, &messageId, topic.c_str(), static_cast<int>(payload.size()),
                               payload.data(), qos, retain, properties);
  api.propertyFreeAll(&properties);
  if (rc != MOSQ_ERR_SUCCESS) return {{ErrorText(api, rc)}, 0};
  return {{}, messageId};
}

Outcome MosquittoClient::Subscribe(const std::string& pattern, int qos, SubscribeOptions options) {
  const CallScope scope(inCall);
  if (pattern.size() > kMaxTopic || api.subTopicCheck(pattern.c_str()) != MOSQ_ERR_SUCCESS) {
    return {"not a subscription pattern"};
  }
  if (qos < 0 || qos > 2) return {"the QoS is 0, 1 or 2"};
  subscriptions[pattern] = {qos, options};
  if (state == State::Connected) {
    const int rc =
        api.subscribeV5(handle, nullptr, pattern.c_str(), qos, SubscribeFlags(options), nullptr);
    if (rc != MOSQ_ERR_SUCCESS) return {ErrorText(api, rc)};
    QuietAcknowledgements();
  }
  return {};
}

// The socket's low-water mark at the shortest message the subscriptions can bring: the
// acknowledgements of a round's publishes, a few bytes each, stay below it and wake
// nobody, while any message reaches it by itself. TLS records hide the sizes.
void MosquittoClient::QuietAcknowledgements() const {
  if (!settings.quietAcknowledgements || settings.tls) return;
  std::vector<std::string_view> patterns;
  for (const auto& [pattern, subscription] : subscriptions) patterns.emplace_back(pattern);
  SetReadMark(std::max<std::size_t>(ShortestMessage(patterns), 1));
}

void MosquittoClient::WakeForAcknowledgements() {
  settings.quietAcknowledgements = false;
  SetReadMark(1);
}

// Poll says the socket is readable once this many bytes wait.
void MosquittoClient::SetReadMark(std::size_t bytes) const {
  const int fd = api.socket(handle);
  const int mark = static_cast<int>(bytes);
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &mark, sizeof mark);
}

// A corked socket sends only full segments until it is uncorked, which sends the rest at
// once: a round's report and state reach the broker in one segment, one wake-up for it.
void MosquittoClient::HoldWrites() {
  if (state != State::Connected || corkedFd >= 0) return;
  const int fd = api.socket(handle);
  const int on = 1;
  if (fd >= 0 && setsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on) == 0) corkedFd = fd;
}

void MosquittoClient::ReleaseWrites() {
  if (corkedFd < 0) return;
  // Only the socket that was corked: a session lost meanwhile took it with it.
  const int off = 0;
  if (handle != nullptr && api.socket(handle) == corkedFd) {
    setsockopt(corkedFd, IPPROTO_TCP, TCP_CORK, &off, sizeof off);
  }
  corkedFd = -1;
}

bool MosquittoClient::Backlogged() const {
  return state == State::Connected && api.wantWrite(handle);
}

PollRequest MosquittoClient::Poll() const {
  if (handle == nullptr) return {};
  const int fd = api.socket(handle);
  if (fd < 0) return {};
  return {fd, static_cast<short>(POLLIN | (api.wantWrite(handle) ? POLLOUT : 0))};
}

Millis MosquittoClient::Due() const {
  if (!deferred.empty()) return now;
  switch (state) {
    case State::Idle:
      return kNotDue;
    case State::Waiting:
      return retryAt;
    case State::Resolving:
      return now + kLookupPoll;
    case State::Dialing:
      return now;
    case State::Connecting:
      return attemptEnds;
    case State::Connected:
      return housekeeping;
  }
  return kNotDue;
}

void MosquittoClient::Service(short revents, Millis serviceNow) {
  now = serviceNow;
  inService = true;
  std::vector<std::function<void(BrokerEvents&)>> waiting;
  waiting.swap(deferred);
  for (const auto& event : waiting) event(events);

  if (handle != nullptr && api.socket(handle) >= 0) {
    if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0) loopError = api.loopRead(handle, 1);
    if ((revents & POLLOUT) != 0 && api.socket(handle) >= 0) {
      loopError = api.loopWrite(handle, 1);
    }
  }
  const bool open = handle != nullptr && api.socket(handle) >= 0;
  if ((state == State::Connecting || state == State::Connected) && !open) {
    // A handshake that failed closes the socket without a disconnect of its own.
    const bool handshake = state == State::Connecting && settings.tls &&
                           (loopError == MOSQ_ERR_TLS || !attemptLog.empty());
    Fail(handshake ? TlsRefusal(attemptLog, settings) : Reason{0, "the connection was lost"});
  }
  if (state == State::Waiting && now >= retryAt) Attempt();
  if (state == State::Resolving) TakeLookup();
  if (state == State::Dialing) DialNext();
  if (state == State::Connecting && now >= attemptEnds) {
    Abandon("no answer from the broker within " + std::to_string(kAttemptLimit / 1000) + " s");
  }
  if (state == State::Connected && now >= housekeeping) {
    api.loopMisc(handle);
    housekeeping = now + kHousekeeping;
  }
  // Events caused by the handler's own calls above come now, not nested in those calls.
  while (!deferred.empty()) {
    waiting.clear();
    waiting.swap(deferred);
    for (const auto& event : waiting) event(events);
  }
  inService = false;
}

// The library would send a lost session's unacknowledged messages again on the next, with
// the times they had when first sent: an edit typed a minute ago would reach the line.
// Each attempt gets a new handle instead; what must survive a session is published again
// by its owner.
Outcome MosquittoClient::Renew() {
  if (renew && handle != nullptr) {
    api.destroy(handle);
    handle = nullptr;
  }
  renew = false;
  if (handle != nullptr) return {};
  Outcome prepared = Prepare();
  if (!prepared.Ok() && handle != nullptr) {
    api.destroy(handle);
    handle = nullptr;
  }
  return prepared;
}

void MosquittoClient::Attempt() {
  if (const Outcome renewed = Renew(); !renewed.Ok()) {
    Fail({0, renewed.refusal});
    return;
  }
  renew = true;
  refusedConnack = {};
  // The library formats a line for every packet while a log is taken: only until the
  // session is up.
  api.logCallbackSet(handle, LogCallback);
  state = State::Resolving;
  lookup.Start(settings.host, settings.port);
}

void MosquittoClient::TakeLookup() {
  auto found = lookup.Take();
  if (!found) return;  // still looking; the resolver bounds its own time
  if (found->empty()) {
    Fail({0, "cannot find the host " + settings.host});
    return;
  }
  targets.clear();
  nextTarget = 0;
  if (settings.tls) {
    targets.push_back(settings.host);
  } else {
    for (const auto& address : *found) {
      if (std::string numeric = NumericHost(address); !numeric.empty()) {
        targets.push_back(std::move(numeric));
      }
    }
  }
  state = State::Dialing;
  DialNext();
}

// The next address of the attempt; a refusal that comes at once moves on to the one after.
void MosquittoClient::DialNext() {
  std::string failure = "cannot find the host " + settings.host;
  while (nextTarget < targets.size()) {
    abandoned.clear();
    attemptLog.clear();
    loopError = MOSQ_ERR_SUCCESS;
    const std::string& target = targets[nextTarget++];
    const int rc =
        api.connectAsync(handle, target.c_str(), settings.port, settings.keepaliveSeconds);
    if (rc == MOSQ_ERR_SUCCESS) {
      LimitUnacknowledged();
      state = State::Connecting;
      attemptEnds = now + kAttemptLimit;
      return;
    }
    if (rc == MOSQ_ERR_TLS) {
      Fail(TlsRefusal(attemptLog, settings));
      return;
    }
    failure = ErrorText(api, rc);
  }
  Fail({0, failure});
}

void MosquittoClient::LimitUnacknowledged() const {
  const int fd = api.socket(handle);
  if (settings.unacknowledgedLimitMs <= 0 || fd < 0) return;
  const unsigned int limit = static_cast<unsigned int>(settings.unacknowledgedLimitMs);
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &limit, sizeof limit);
}

void MosquittoClient::Abandon(const std::string& why) {
  abandoned = why;
  const int fd = api.socket(handle);
  if (fd >= 0) {
    shutdown(fd, SHUT_RDWR);
    api.loopRead(handle, 1);  // the library sees the end, closes and reports it
  }
  if (state == State::Connecting) Fail({0, why});
}

void MosquittoClient::Fail(Reason why) {
  state = State::Waiting;
  retryAt = now + backoff.Failed();
  Deliver([why = std::move(why)](BrokerEvents& handler) { handler.Disconnected(why); });
}

void MosquittoClient::Deliver(std::function<void(BrokerEvents&)> event) {
  if (inService && inCall == 0) {
    event(events);
  } else {
    deferred.push_back(std::move(event));
  }
}

void MosquittoClient::OnConnect(int reasonCode) {
  if (reasonCode >= 0x80) {
    refusedConnack = ConnackRefusal(reasonCode, api.reasonString(reasonCode), settings);
    return;  // the library closes the connection next and reports it
  }
  if (state != State::Connecting) return;
  state = State::Connected;
  api.logCallbackSet(handle, nullptr);
  backoff.Succeeded();
  housekeeping = now + kHousekeeping;
  for (const auto& [pattern, subscription] : subscriptions) {
    api.subscribeV5(handle, nullptr, pattern.c_str(), subscription.qos,
                    SubscribeFlags(subscription.options), nullptr);
  }
  QuietAcknowledgements();
  Deliver([reason = Reason{reasonCode, api.reasonString(reasonCode)}](BrokerEvents& handler) {
    handler.Connected(reason);
  });
}

void MosquittoClient::OnDisconnect(int code) {
  if (state != State::Connecting && state != State::Connected) return;  // asked for, or told
  // No answer from this address: the attempt goes on with the next one, if any.
  if (state == State::Connecting && refusedConnack.code == 0 && nextTarget < targets.size()) {
    state = State::Dialing;
    return;
  }
  const bool answered = state == State::Connected;
  Reason why;
  if (refusedConnack.code != 0) {
    why = refusedConnack;
  } else if (!abandoned.empty()) {
    why = {0, abandoned};
  } else if (code >= 0x80) {
    why = {code, api.reasonString(code)};  // the broker's DISCONNECT
  } else if (!answered && settings.tls && !attemptLog.empty()) {
    why = TlsRefusal(attemptLog, settings);
  } else {
    const std::string said =
        code == MOSQ_ERR_SUCCESS ? "the broker closed the connection" : ErrorText(api, code);
    why = answered || settings.tls ? Reason{0, said} : LostBeforeAnswer(said, settings);
  }
  Fail(std::move(why));
}

void MosquittoClient::OnPublish(int messageId, int reasonCode, const std::string& reasonText) {
  if (reasonCode >= 0x80) {
    Reason why{reasonCode, reasonText.empty() ? api.reasonString(reasonCode) : reasonText};
    Deliver([messageId, why = std::move(why)](BrokerEvents& handler) {
      handler.PublishRefused(messageId, why);
    });
  } else {
    Deliver([messageId](BrokerEvents& handler) { handler.PublishAcknowledged(messageId); });
  }
}

void MosquittoClient::OnSubscribe(std::vector<int> codes) {
  Deliver([codes = std::move(codes)](BrokerEvents& handler) { handler.Subscribed(codes); });
}

void MosquittoClient::OnErrorLogged(const std::string& text) {
  if (attemptLog.size() + text.size() < kAttemptLogLimit) attemptLog += text + '\n';
}

void MosquittoClient::OnMessage(Message message) {
  Deliver(
      [message = std::move(message)](BrokerEvents& handler) { handler.MessageReceived(message); });
}

}  // namespace glzp::platform::broker::posix
