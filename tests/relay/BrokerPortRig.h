// The console's broker line for tests: the port on a fake client and the fake clock
// (PortRig), and the link on it stepped as the console steps it (LinkOnBroker).
#pragma once

#include <memory>
#include <string>

#include "link/CentralUnitLink.h"
#include "model/ControllerTable.h"
#include "model/ParameterCatalogue.h"
#include "platform/runtime/EventLoop.h"
#include "relay/BrokerPort.h"
#include "tests/support/FakeBrokerClient.h"
#include "tests/support/FakePlatform.h"
#include "tests/support/FakeStatusLine.h"

namespace glzp::relay {

using platform::broker::FakeBrokerClient;
using platform::broker::PublishedMessage;
using platform::fake::ReportedEvent;

// What the link parses from "COM1:9600,N,8,1,BIN,,,,,,RB1024".
inline constexpr DeviceSettings kCom1{1, 9600, 'N', 8, 1};
inline constexpr const char* kReport = "glzp/layout/report";
inline constexpr const char* kStatus = "glzp/layout/status";
inline constexpr const char* kSecret = "operator1-secret";
inline constexpr const char* kCommandTopic = "glzp/layout/command/operator1/glzp-test-7";
inline constexpr const char* kResponse = "glzp/layout/response/operator1/glzp-test-7";

inline BrokerLine Line(const std::string& user) {
  BrokerLine line;
  line.url.host = "broker";
  line.url.user = user;
  line.url.layout = "layout";
  line.password = kSecret;
  line.clientId = "glzp-test-7";
  return line;
}

// The port on a fake client that the test scripts; the client is made at the first
// Open and starts with the session the test chose.
struct PortRig {
  explicit PortRig(const std::string& user = "operator1", bool accept = true)
      : port(clock, Line(user),
             [this, accept](const ConnectSettings& settings,
                            BrokerEvents& handler) -> Result<std::unique_ptr<BrokerClient>> {
               settingsSeen = settings;
               auto made = std::make_unique<FakeBrokerClient>(handler);
               client = made.get();
               if (accept) made->AcceptSession();
               if (!refusal.text.empty()) made->DropSession(refusal);
               return std::unique_ptr<BrokerClient>(std::move(made));
             }) {
    port.SetLineEvents(&events);
  }

  bool Open() { return port.Open(kCom1); }
  void Deliver(const std::string& topic, const std::string& payload) {
    client->Deliver({topic, payload, 0, false, {}});
    port.Maintain(0);
  }
  // The port's wake-up at that time of the clock.
  void At(Millis time) {
    clock.now = time;
    port.Maintain(0);
  }
  // glzpd's answer for the edit of that id, as it comes on the response topic.
  void Answer(const std::string& id, const std::string& outcome, const std::string& reason = "") {
    const std::string json = R"({"type":"command","command":"R3, G77","outcome":")" + outcome +
                             R"(","reason":)" + (reason.empty() ? "null" : '"' + reason + '"') +
                             R"(,"poll":null})";
    client->Deliver({kResponse, json, 1, false, {{}, id, 0}});
    port.Maintain(0);
  }
  std::string Received() {
    ReceiveQueue queue;
    port.Receive(queue);
    return queue.Newest(queue.Size());
  }
  bool Reported(LineEvent event) const {
    for (const ReportedEvent& e : events.reported) {
      if (e.event == event) return true;
    }
    return false;
  }
  std::string AllEvents() const {
    std::string all;
    for (const ReportedEvent& e : events.reported) all += e.detail + '\n';
    return all;
  }

  platform::fake::FakeClock clock;
  platform::fake::FakeLineEvents events;
  Reason refusal;  // a session refused at the first attempt, when set
  ConnectSettings settingsSeen;
  FakeBrokerClient* client = nullptr;
  BrokerPort port;
};

// The link on the broker line, stepped as the console steps it: each wait ends at the
// next tick, then the port is maintained as the poll waiter does.
struct LinkOnBroker {
  LinkOnBroker() {
    model::InitTables(catalogue, table);
    link.SetRelay(&port);
    link.OpenLink();
    link.ArmReceiveHandler();
    link.ArmTick(1);
  }
  void Tick(const std::string& report = "") {
    if (!report.empty()) rig.client->Deliver({kReport, report, 0, false, {}});
    fake.Then([this] {
      fake.clock.now = fake.waiter.lastDeadline;
      rig.clock.now = fake.clock.now;
      rig.port.Maintain(0);
    });
    loop.WaitRound();
  }
  bool Silent() const { return statusLine.text.find(link::kNoConnection) != std::string::npos; }

  platform::fake::FakePlatform fake;
  PortRig rig;
  BrokerPort& port = rig.port;
  platform::EventLoop loop{fake.waiter, fake.clock, port};
  link::FakeStatusLine statusLine;
  model::ParameterCatalogue catalogue;
  model::ControllerTable table;
  link::CentralUnitLink link{port, loop, statusLine, table};
};

}  // namespace glzp::relay
