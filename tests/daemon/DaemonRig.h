// Test rig for glzpd: the daemon on the fake platform with the fake broker client, the
// broker serviced inside each wait as the poll waiter does. Each helper is one round of
// the daemon's loop; the clock moves only with Tick.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "daemon/Daemon.h"
#include "tests/support/FakeBrokerClient.h"
#include "tests/support/FakePlatform.h"

namespace glzp::daemon {

class RecordingLog final : public Log {
 public:
  void Line(std::string_view text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

class FixedUtcClock final : public UtcClock {
 public:
  std::string Now() const override { return now; }
  std::int64_t UnixMillis() const override { return millis; }
  std::string now = "2026-12-31T12:00:00Z";
  std::int64_t millis = 1'798'718'400'000;  // the same time
};

inline constexpr const char* kLayout = "club";
inline constexpr const char* kOwner =
    R"({"host":"clubroom","pid":4242,"device":"/dev/ttyS0","since":"2026-12-31T12:00:00Z"})";

struct DaemonRig {
  // Started with the line open and the broker's session accepted, nothing taken yet; a
  // listener given hears after glzpd's own from the start; a history given is kept.
  explicit DaemonRig(bool lineOpens = true, std::unique_ptr<LineListener> listener = nullptr,
                     history::HistoryWriter* history = nullptr,
                     HomeAssistantSettings homeAssistant = {})
      : daemon{{fake.serial,
                fake.waiter,
                fake.clock,
                utc,
                log,
                kLayout,
                kOwner,
                {},
                history,
                std::move(homeAssistant)}} {
    if (listener) daemon.session.Listen(std::move(listener));
    fake.serial.openSucceeds = lineOpens;
    broker.acknowledgeAll = true;
    started = daemon.Start(broker);
    broker.AcceptSession();
    Round([] {});
  }

  // One round in which the step happens during the wait.
  template <typename Step>
  void Round(Step step) {
    fake.Then([this, step] {
      step();
      broker.Service(0, fake.clock.now);
    });
    daemon.Step();
  }
  // One round in which the clock reaches the next tick.
  void Tick() {
    Round([this] {
      if (fake.waiter.lastDeadline != platform::Waiter::kNoDeadline) {
        fake.clock.now = std::max(fake.clock.now, fake.waiter.lastDeadline);
      }
    });
  }
  void Ticks(int count) {
    for (int i = 0; i < count; ++i) Tick();
  }
  // One round in which the central unit's bytes arrive and are read, as on a port that
  // wakes glzpd for its input; elsewhere glzpd reads the line at its tick.
  void Arrive(std::string bytes) {
    fake.serial.wakesForInput = true;
    Round([this, bytes = std::move(bytes)] { fake.serial.incoming += bytes; });
    fake.serial.wakesForInput = false;
  }
  // One round in which the broker hands over a message.
  void Deliver(platform::broker::Message message) {
    broker.Deliver(std::move(message));
    Round([] {});
  }
  // A command from a sender, as the ACL lets an operator send one.
  void Command(std::string_view name, std::string payload, std::string_view user = "operator1",
               std::string_view client = "console-1") {
    std::string topic = Topic(name);
    if (!user.empty()) topic += "/" + std::string(user) + "/" + std::string(client);
    Deliver({topic, std::move(payload), 1, false, {}});
  }
  // The central unit answers every poll.
  void TickAnswered(std::string report = "W1\r") {
    Tick();
    Arrive(std::move(report));
  }

  static std::string Topic(std::string_view name) {
    return "glzp/" + std::string(kLayout) + "/" + std::string(name);
  }
  // What went out on the line since the last call.
  std::string TakeSent() {
    std::string text = fake.serial.SentText();
    fake.serial.sent.clear();
    return text;
  }
  // What was published since the last call.
  std::vector<platform::broker::PublishedMessage> TakePublished() {
    return std::exchange(broker.published, {});
  }
  // The payloads published on one topic since the last TakePublished.
  std::vector<std::string> PayloadsOn(std::string_view name) const {
    std::vector<std::string> payloads;
    for (const auto& sent : broker.published) {
      if (sent.message.topic == Topic(name)) payloads.push_back(sent.message.payload);
    }
    return payloads;
  }

  platform::fake::FakePlatform fake;
  FixedUtcClock utc;
  RecordingLog log;
  Daemon daemon{{fake.serial, fake.waiter, fake.clock, utc, log, kLayout, kOwner, {}}};
  platform::broker::FakeBrokerClient broker{daemon};
  bool started = false;
};

}  // namespace glzp::daemon
