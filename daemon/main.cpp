// glzpd: the line's owner. The settings are read first (a wrong one ends the program with
// one line on stderr), then libmosquitto is loaded (exit 1 without it), and the broker is
// tried once: settings it refuses (the account, the certificate) end the program the same
// way, before the line is touched. Then the real port, the poll waiter with the broker
// session as one more descriptor, the signals and the daemon, which runs until SIGTERM,
// SIGINT or SIGHUP.
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "daemon/Daemon.h"
#include "daemon/DaemonSettings.h"
#include "daemon/OwnerProbe.h"
#include "platform/base/posix/PosixClock.h"
#include "platform/broker/posix/ClientPump.h"
#include "platform/broker/posix/MosquittoClient.h"
#include "platform/broker/posix/PasswordFile.h"
#include "platform/broker/posix/ServiceUntil.h"
#include "platform/runtime/posix/PollWaiter.h"
#include "platform/runtime/posix/PortChoice.h"
#include "platform/runtime/posix/Signals.h"
#include "platform/serial/posix/DeviceCheck.h"
#include "platform/trace/TraceWriter.h"
#include "platform/trace/WallClock.h"
#include "platform/trace/posix/TraceFile.h"
#include "platform/trace/posix/TracingPort.h"
#include "relay/BrokerCheck.h"

namespace {

namespace broker = glzp::platform::broker;
namespace posix = glzp::platform::posix;
using glzp::platform::EarlyExit;
using glzp::platform::Millis;

constexpr Millis kOfflineBudget = 2'000;
constexpr std::uint32_t kMaximumPacket = 4'096;  // a command is some ten bytes
constexpr int kKeepaliveSeconds = 60;
constexpr int kUnacknowledgedLimit = 5'000;  // for "offline" to be acknowledged at the end
constexpr std::uint64_t kTraceLimit = 64 * glzp::platform::trace::TraceWriter::kMegabyte;

class StderrLog final : public glzp::daemon::Log {
 public:
  void Line(std::string_view text) override {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  }
};

// The broker session as the waiter's extra descriptor, stepped as the pump says: a
// round reads up to kReadsPerRound packets, the broker's end of the connection is
// watched, so a broker that went is tried again at once, and the acknowledgements that
// stay below the socket's low-water mark are read at the next wake-up.
class BrokerSource final : public posix::PolledSource {
 public:
  static constexpr int kReadsPerRound = 64;

  BrokerSource(broker::BrokerClient& client, const glzp::daemon::Daemon& daemon)
      : pump(client, {kReadsPerRound, true, true}, [&daemon] { return daemon.SessionUp(); }) {}
  int PollFd() const override { return pump.PollFd(); }
  short PollEvents() const override { return pump.PollEvents(); }
  Millis Due() const override {
    const Millis due = pump.Due();
    return due == broker::BrokerClient::kNotDue ? glzp::platform::Waiter::kNoDeadline : due;
  }
  void Serviced(short revents, Millis now) override { pump.Serviced(revents, now); }

 private:
  broker::posix::ClientPump pump;
};

std::string HostName() {
  std::array<char, 256> host{};
  if (gethostname(host.data(), host.size() - 1) != 0) return "unknown";
  return host.data();
}

// Whether the layout is free to serve; an exit status when not (or when asked to end).
std::optional<int> CheckOwner(const glzp::daemon::DaemonSettings& settings,
                              broker::ConnectSettings connect,
                              broker::posix::MosquittoLibrary& library, int terminateFd) {
  using glzp::daemon::OwnerProbe;
  constexpr Millis kProbeBudget = 10'000;
  posix::PosixClock clock;
  OwnerProbe probe(settings.layout, clock);
  connect.will.reset();  // the probe must never say "offline" for the owner
  broker::posix::MosquittoClient client(library, std::move(connect), probe);
  if (const auto started = probe.Start(client); !started.Ok()) {
    std::fprintf(stderr, "glzpd: broker: %s\n", started.refusal.c_str());
    return 1;
  }
  if (broker::posix::ServiceUntil(
          client, clock, kProbeBudget,
          [&probe] { return probe.Decide() != OwnerProbe::Verdict::kWaiting; },
          terminateFd) == glzp::platform::WaitEnd::kEnding) {
    return 0;
  }
  const OwnerProbe::Verdict verdict = probe.Decide();
  client.Disconnect();
  client.Service(0, clock.Now());
  switch (verdict) {
    case OwnerProbe::Verdict::kServed:
      std::fprintf(stderr, "glzpd: layout %s is served by another glzpd: %s; not started\n",
                   settings.layout.c_str(), probe.Owner().c_str());
      return glzp::platform::kUsageError;
    case OwnerProbe::Verdict::kRefused:
      std::fprintf(stderr, "glzpd: broker: the session was refused: %s\n", probe.Reason().c_str());
      return glzp::platform::kUsageError;
    case OwnerProbe::Verdict::kFree:
      if (probe.StaleOnline()) {
        std::fprintf(stderr, "glzpd: layout %s: its status said online, but no glzpd answered\n",
                     settings.layout.c_str());
      }
      return std::nullopt;
    case OwnerProbe::Verdict::kWaiting:
      std::fprintf(
          stderr, "glzpd: broker: cannot ask whether layout %s is served (%s); serving it\n",
          settings.layout.c_str(), probe.Reason().empty() ? "no session" : probe.Reason().c_str());
      return std::nullopt;
  }
  return std::nullopt;
}

// The file's text, or the system's reason why not.
glzp::platform::Result<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream file(path);
  if (!file) return glzp::platform::Outcome{std::strerror(errno)};
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return glzp::platform::Outcome{std::strerror(errno)};
  return text.str();
}

int Fail(const std::string& problem) {
  return glzp::platform::Report(
      EarlyExit{glzp::platform::kUsageError, {}, "glzpd: " + problem + "\n"});
}

// The broker tried as glzpd will use it; a broker out of reach is no verdict (the daemon
// serves its line meanwhile and keeps trying). The check has a client id of its own, as
// a console's, so that the ACL's patterns let it send its probe.
glzp::platform::Outcome CheckBroker(const glzp::daemon::DaemonSettings& settings,
                                    const std::string& password,
                                    broker::posix::MosquittoLibrary& library) {
  broker::BrokerUrl url = settings.broker;
  url.layout = settings.layout;
  const glzp::relay::BrokerLine line{std::move(url), password, settings.caFile,
                                     glzp::relay::ConsoleClientId()};
  const glzp::relay::ClientMaker maker = [&library](const broker::ConnectSettings& connect,
                                                    broker::BrokerEvents& events)
      -> glzp::platform::Result<std::unique_ptr<broker::BrokerClient>> {
    return std::unique_ptr<broker::BrokerClient>(
        std::make_unique<broker::posix::MosquittoClient>(library, connect, events));
  };
  const posix::PosixClock clock;
  return glzp::relay::CheckBrokerLine(clock, line, maker);
}

int Serve(const glzp::daemon::DaemonSettings& settings, const std::string& password,
          broker::posix::MosquittoLibrary& library, glzp::platform::trace::TraceWriter* trace) {
  StderrLog log;
  posix::PosixClock clock;
  const glzp::daemon::SystemUtcClock utc;
  const posix::TerminateSignals signals;

  broker::ConnectSettings connect;
  connect.host = settings.broker.host;
  connect.port = settings.broker.port;
  connect.tls = settings.broker.tls;
  connect.caFile = settings.caFile;
  connect.user = settings.broker.user;
  connect.password = password;
  // The largest message glzpd reads is a command or a probe: a bigger one stays with the
  // broker. Nothing on a quiet layout comes from the broker but the keep-alive's answer,
  // so a long keep-alive saves wake-ups; glzpd writes every second, and what the broker
  // does not acknowledge within a few seconds ends the connection all the same.
  connect.maximumPacketSize = kMaximumPacket;
  connect.keepaliveSeconds = kKeepaliveSeconds;
  connect.unacknowledgedLimitMs = kUnacknowledgedLimit;
  // A layout another glzpd serves is left to it: neither the line nor the broker touched.
  if (const std::optional<int> exit = CheckOwner(settings, connect, library, signals.Fd())) {
    return *exit;
  }

  // The session's own: a round's acknowledgements wait for the next tick unless they come
  // to as many bytes as a message; a command still wakes glzpd at once.
  connect.quietAcknowledgements = true;

  // A history that cannot be opened (not a database, a newer schema) is left as it is;
  // the line is served without one.
  std::optional<glzp::history::HistoryWriter> history;
  if (!settings.historyPath.empty()) {
    auto opened =
        glzp::history::HistoryWriter::Open(settings.historyPath, {.days = settings.historyDays});
    if (opened) {
      history.emplace(std::move(*opened));
    } else {
      log.Line("history: off, the file is left as it is: " + opened.Failure().Text());
    }
  }

  std::unique_ptr<posix::PolledPort> serial = posix::MakeSerialPort(clock, settings.device);
  std::unique_ptr<posix::TracingPort> tracing;
  if (trace != nullptr) tracing = std::make_unique<posix::TracingPort>(*serial, *trace, nullptr);
  posix::PolledPort& port = tracing ? static_cast<posix::PolledPort&>(*tracing) : *serial;
  posix::PollWaiter waiter(clock);

  const std::string owner = glzp::daemon::OwnerJson(
      {HostName(), static_cast<long>(getpid()), settings.device, utc.Now()});
  broker::posix::MosquittoClient* session = nullptr;
  glzp::daemon::Daemon daemon({port, waiter, clock, utc, log, settings.layout, owner,
                               [&session, &clock](const std::function<bool()>& done) {
                                 // The end is under way: a second request to end waits too.
                                 if (session != nullptr) {
                                   (void)broker::posix::ServiceUntil(*session, clock,
                                                                     kOfflineBudget, done);
                                 }
                               },
                               history ? &*history : nullptr, settings.homeAssistant});
  if (tracing) {
    tracing->SetLineEvents(&daemon.session);
    daemon.session.link.lineEvents = tracing.get();
  } else {
    serial->SetLineEvents(&daemon.session);
  }
  serial->SetTerminateFd(signals.Fd());

  connect.will = daemon.Will();
  broker::posix::MosquittoClient client(library, std::move(connect), daemon);
  session = &client;
  BrokerSource source(client, daemon);
  waiter.SetSerialPort(&port);
  waiter.SetTerminateFd(signals.Fd());
  waiter.SetExtraSource(&source);
  if (trace != nullptr) waiter.SetBeforeBlocking([trace] { trace->Flush(); });
  return daemon.Run(client);
}

int Start(const std::vector<std::string>& args) {
  const auto parsed = glzp::daemon::ParseDaemonSettings(
      args,
      [](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        return value == nullptr ? std::nullopt : std::optional<std::string>(value);
      },
      ReadWholeFile);
  if (const auto* exit = std::get_if<EarlyExit>(&parsed)) return glzp::platform::Report(*exit);
  const auto& settings = std::get<glzp::daemon::DaemonSettings>(parsed);
  // Without the MQTT library there is nothing to serve: found out before the line.
  auto library = broker::posix::MosquittoLibrary::Load();
  if (!library) {
    std::fprintf(stderr, "glzpd: %s\n", library.Failure().Text().c_str());
    return 1;
  }
  if (const glzp::platform::Outcome device = posix::CheckDevicePath(settings.device);
      !device.Ok()) {
    return Fail(device.Text());
  }
  const glzp::platform::Result<std::optional<std::string>> password = broker::posix::ChoosePassword(
      settings.passwordFile, std::getenv(broker::posix::kPasswordVariable));
  if (!password) return Fail(password.Failure().Text());
  if (*password && settings.broker.user.empty()) {
    return Fail("a password needs a user name in the --broker URL (mqtt://USER@HOST)");
  }
  const std::string secret = password->value_or("");
  if (const glzp::platform::Outcome broker = CheckBroker(settings, secret, **library);
      !broker.Ok()) {
    return Fail(broker.Text());
  }
  if (settings.tracePath.empty()) return Serve(settings, secret, **library, nullptr);

  auto traceFile = glzp::platform::trace::OpenTraceFile(settings.tracePath);
  if (!traceFile) {
    return Fail("cannot open the trace " + settings.tracePath + ": " + traceFile.Failure().refusal);
  }
  const posix::PosixClock clock;
  const glzp::platform::trace::LocalWallClock wall;
  glzp::platform::trace::TraceWriter writer(clock, wall, **traceFile, kTraceLimit);
  const int code = Serve(settings, secret, **library, &writer);
  writer.Finish();
  if (!writer.StopNote().empty()) {
    std::fprintf(stderr, "glzpd: the trace %s %s\n", settings.tracePath.c_str(),
                 writer.StopNote().c_str());
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Start({argv + 1, argv + argc});
  } catch (const std::exception& error) {
    std::fprintf(stderr, "glzpd: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "glzpd: unexpected error\n");
  }
  return 1;
}
