// glzp: the operator console. The command line is read first: a wrong one, or a COM1
// device that can be no serial port, ends the program before the terminal is touched.
// So does a trace file that cannot be opened, a broker password file that cannot be
// read or that others may read, and a broker that refuses the line (BrokerCheck.h). A
// console whose line never opened or was never served, and a trace that stopped, say
// why on stderr once the terminal is back.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/CommandLine.h"
#include "app/Console.h"
#include "platform/base/posix/PosixClock.h"
#include "platform/broker/BrokerUrl.h"
#include "platform/broker/posix/PasswordFile.h"
#include "platform/runtime/posix/PosixPlatform.h"
#include "platform/serial/OpenOutcome.h"
#include "platform/serial/posix/DeviceCheck.h"
#include "platform/serial/posix/SerialDeviceList.h"
#include "platform/trace/TraceWriter.h"
#include "platform/trace/WallClock.h"
#include "platform/trace/posix/TraceFile.h"
#include "relay/BrokerCheck.h"
#include "relay/BrokerPort.h"

namespace {

std::optional<std::string> FromEnvironment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

int ListDevices() {
  const auto lines = glzp::platform::posix::ListSerialDevices("/dev", "/sys");
  if (lines.empty()) std::puts("no serial devices found");
  for (const std::string& line : lines) std::puts(line.c_str());
  return 0;
}

// COM1's device checked before the screen: a broker address is only parsed (it may hold
// no password), anything else is the platform's to check.
glzp::platform::Outcome CheckDevice(const std::string& device) {
  namespace broker = glzp::platform::broker;
  if (!broker::IsBrokerUrl(device)) return glzp::platform::posix::CheckDevicePath(device);
  const glzp::platform::Result<broker::BrokerUrl> parsed = broker::ParseDeviceUrl(device);
  if (parsed) return {};
  return {parsed.Failure().Text()};
}

// The console on the real PC; the platform gives the terminal back when it goes out of
// scope, before any error is reported. A broker address gets the broker line, which
// the link also takes as the relay of its edits.
int RunConsole(const glzp::app::Settings& settings, glzp::platform::LineEvents& lineEvents,
               glzp::platform::trace::TraceWriter* trace) {
  glzp::relay::BrokerPort* relay = nullptr;
  const glzp::platform::posix::OwnPorts brokerLine =
      [&settings, &relay](
          const glzp::platform::Clock& clock,
          const std::string& device) -> std::unique_ptr<glzp::platform::posix::PolledPort> {
    std::unique_ptr<glzp::relay::BrokerPort> port = glzp::relay::MakeBrokerPort(
        clock, device, settings.platform.brokerPassword, settings.platform.caFile);
    relay = port.get();
    return port;
  };
  glzp::platform::posix::PosixPlatform pc(settings.platform, lineEvents, trace, brokerLine);
  glzp::app::Console console(pc.Get());
  console.link.SetRelay(relay);
  return console.Run();
}

// The console with its trace. The trace is finished however the console ends; a trace
// that stopped leaves its note in stopNote.
int RunTracedConsole(const glzp::app::Settings& settings, glzp::platform::LineEvents& lineEvents,
                     glzp::platform::trace::TraceOutput& file, std::string& stopNote) {
  using glzp::platform::trace::TraceWriter;
  const glzp::platform::posix::PosixClock clock;
  const glzp::platform::trace::LocalWallClock wall;
  TraceWriter writer(clock, wall, file, settings.traceLimitMegabytes * TraceWriter::kMegabyte);
  struct Finish {
    TraceWriter& writer;
    const std::string& path;
    std::string& note;
    ~Finish() {
      writer.Finish();
      if (!writer.StopNote().empty()) note = "glzp: the trace " + path + " " + writer.StopNote();
    }
  } finish{writer, settings.tracePath, stopNote};
  return RunConsole(settings, lineEvents, &writer);
}

// A line on the broker: a CA file only with TLS, and readable, and as a named user its
// password from the file, else the environment, into the settings; why not, for a
// usage error (never the password).
glzp::platform::Outcome PrepareBrokerLine(glzp::platform::PlatformSettings& settings) {
  namespace broker = glzp::platform::broker;
  if (!broker::IsBrokerUrl(settings.com1Device)) return {};
  const glzp::platform::Result<broker::BrokerUrl> url = broker::ParseDeviceUrl(settings.com1Device);
  if (!url) return {};
  if (!url->tls && !settings.caFile.empty()) {
    return {
        "--ca-file is for an mqtts:// device: mqtt:// has no TLS, and the password and "
        "every command would cross the network in the clear"};
  }
  if (url->tls && !settings.caFile.empty() && access(settings.caFile.c_str(), R_OK) != 0) {
    return glzp::platform::Refused("CA file " + settings.caFile, std::strerror(errno));
  }
  if (url->user.empty()) return {};
  glzp::platform::Result<std::optional<std::string>> password = broker::posix::ChoosePassword(
      settings.passwordFile, std::getenv(broker::posix::kPasswordVariable));
  if (!password) return password.Failure();
  if (*password) settings.brokerPassword = std::move(**password);
  return {};
}

// A line on the broker, tried once as the console will have it: what the broker refuses
// ends the program before the screen.
glzp::platform::Outcome CheckBrokerLine(const glzp::platform::PlatformSettings& settings) {
  namespace broker = glzp::platform::broker;
  if (!broker::IsBrokerUrl(settings.com1Device)) return {};
  glzp::platform::Result<broker::BrokerUrl> url = broker::ParseDeviceUrl(settings.com1Device);
  if (!url) return {};
  const glzp::relay::BrokerLine line{std::move(*url), settings.brokerPassword, settings.caFile,
                                     glzp::relay::ConsoleClientId()};
  const glzp::platform::posix::PosixClock clock;
  return glzp::relay::CheckBrokerLine(clock, line, glzp::relay::MosquittoClients());
}

int Start(const std::vector<std::string>& args, glzp::platform::LineEvents& lineEvents,
          std::string& traceNote) {
  using glzp::platform::EarlyExit;
  auto parsed = glzp::app::ParseCommandLine(args, FromEnvironment);
  if (const auto* exit = std::get_if<EarlyExit>(&parsed)) return glzp::platform::Report(*exit);
  auto& settings = std::get<glzp::app::Settings>(parsed);
  if (settings.listDevices) return ListDevices();
  if (const glzp::platform::Outcome device = CheckDevice(settings.platform.com1Device);
      !device.Ok()) {
    return glzp::platform::Report(
        EarlyExit{glzp::platform::kUsageError, {}, "glzp: " + device.Text() + "\n"});
  }
  if (const glzp::platform::Outcome line = PrepareBrokerLine(settings.platform); !line.Ok()) {
    return glzp::platform::Report(
        EarlyExit{glzp::platform::kUsageError, {}, "glzp: " + line.Text() + "\n"});
  }
  if (const glzp::platform::Outcome line = CheckBrokerLine(settings.platform); !line.Ok()) {
    return glzp::platform::Report(
        EarlyExit{glzp::platform::kUsageError, {}, "glzp: " + line.Text() + "\n"});
  }
  if (settings.tracePath.empty()) return RunConsole(settings, lineEvents, nullptr);
  auto traceFile = glzp::platform::trace::OpenTraceFile(settings.tracePath);
  if (!traceFile) {
    return glzp::platform::Report(EarlyExit{glzp::platform::kUsageError,
                                            {},
                                            "glzp: cannot open the trace " + settings.tracePath +
                                                ": " + traceFile.Failure().refusal + "\n"});
  }
  return RunTracedConsole(settings, lineEvents, **traceFile, traceNote);
}

}  // namespace

int main(int argc, char** argv) {
  glzp::platform::OpenOutcome outcome;
  std::string traceNote;
  int code = 1;
  try {
    code = Start({argv + 1, argv + argc}, outcome, traceNote);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "glzp: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "glzp: unexpected error\n");
  }
  if (const std::string why = outcome.NeverOpened(); !why.empty()) {
    std::fprintf(stderr, "glzp: %s\n", why.c_str());
  }
  if (const std::string why = outcome.NeverServed(); !why.empty()) {
    std::fprintf(stderr, "glzp: %s\n", why.c_str());
  }
  if (!traceNote.empty()) std::fprintf(stderr, "%s\n", traceNote.c_str());
  return code;
}
