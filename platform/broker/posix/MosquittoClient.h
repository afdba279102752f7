// The broker client on libmosquitto, stepped by the caller's poll loop through
// mosquitto_loop_read, _write and _misc; the library's own thread is never started.
// A host name is looked up on a thread of ours first (the resolver may block for
// seconds). A plain session then dials the addresses found in turn, numerically, so the
// library never looks anything up; TLS checks the certificate against the name, so there
// the library gets the name that has just resolved and looks it up once more itself.
// Every call into the library goes through the table MosquittoLibrary loaded.
//   MosquittoClient   one session, as BrokerClient says
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/broker/Backoff.h"
#include "platform/broker/BrokerClient.h"
#include "platform/broker/posix/MosquittoLibrary.h"
#include "platform/network/posix/AddressLookup.h"

struct mosquitto;

namespace glzp::platform::broker::posix {

class MosquittoClient final : public BrokerClient {
 public:
  // An attempt that has no accepted session this long after it began is abandoned.
  static constexpr Millis kAttemptLimit = 10'000;
  // While a name is being looked up, Service is due this often to see the answer.
  static constexpr Millis kLookupPoll = 50;
  // With a session up, the library's keep-alive housekeeping wants a call about this often.
  static constexpr Millis kHousekeeping = 1'000;
  // Of the library's error lines during one attempt (a handshake logs two or three).
  static constexpr std::size_t kAttemptLogLimit = 2'048;

  // Both must outlive the client. Destroying it without Disconnect ends the session as a
  // crash would: the broker publishes the last will.
  MosquittoClient(MosquittoLibrary& library, ConnectSettings settings, BrokerEvents& events);
  ~MosquittoClient() override;
  MosquittoClient(const MosquittoClient&) = delete;
  MosquittoClient& operator=(const MosquittoClient&) = delete;

  Outcome Connect() override;
  void Disconnect() override;
  PublishOutcome Publish(const std::string& topic, const std::string& payload, int qos, bool retain,
                         const MessageProperties& properties = {}) override;
  Outcome Subscribe(const std::string& pattern, int qos, SubscribeOptions options = {}) override;
  void HoldWrites() override;
  void ReleaseWrites() override;
  void WakeForAcknowledgements() override;
  bool Backlogged() const override;
  PollRequest Poll() const override;
  Millis Due() const override;
  void Service(short revents, Millis now) override;

  // Called by the library's callbacks; not for other callers.
  const MosquittoApi& Api() const { return api; }
  void OnConnect(int reasonCode);
  void OnDisconnect(int code);
  void OnPublish(int messageId, int reasonCode, const std::string& reasonText);
  void OnMessage(Message message);
  void OnSubscribe(std::vector<int> codes);
  void OnErrorLogged(const std::string& text);

 private:
  enum class State { Idle, Waiting, Resolving, Dialing, Connecting, Connected };

  Outcome Prepare();
  // A new handle for the next attempt, so a new session carries nothing of a lost one.
  Outcome Renew();
  Outcome DeclareMaximumPacketSize();
  void SubscribeNow(const std::string& pattern, int qos, SubscribeOptions options);
  void Attempt();
  void TakeLookup();
  void DialNext();
  void Fail(Reason why);
  void Abandon(const std::string& why);
  void LimitUnacknowledged() const;
  void QuietAcknowledgements() const;
  void SetReadMark(std::size_t bytes) const;
  // Hands an event to the handler now when inside Service, else at the next Service.
  void Deliver(std::function<void(BrokerEvents&)> event);

  const MosquittoApi& api;
  ConnectSettings settings;
  BrokerEvents& events;
  mosquitto* handle = nullptr;
  platform::posix::AddressLookup lookup;
  Backoff backoff;
  State state = State::Idle;
  Millis now = 0;                    // of the latest Service
  Millis retryAt = 0;                // Waiting: the next attempt
  Millis attemptEnds = 0;            // Connecting: when the attempt is abandoned
  std::vector<std::string> targets;  // what this attempt dials, in turn
  std::size_t nextTarget = 0;
  Millis housekeeping = 0;  // Connected: the next loop_misc
  Reason refusedConnack;    // a refusing CONNACK, reported with the disconnect after it
  std::string abandoned;    // why we closed the attempt ourselves
  std::string attemptLog;   // the library's error lines since the attempt dialled
  int loopError = 0;        // what the latest read or write of the socket returned
  int corkedFd = -1;        // the session's socket while writes are held
  bool inService = false;
  int inCall = 0;  // inside an operation called from outside: events wait
  std::vector<std::function<void(BrokerEvents&)>> deferred;
  struct Subscription {
    int qos = 0;
    SubscribeOptions options;
  };
  std::map<std::string, Subscription> subscriptions;
  bool renew = false;  // the handle has carried a session or an attempt
};

}  // namespace glzp::platform::broker::posix
