#include "sim/Simulator.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>
#include <variant>

#include "platform/options/CommandOptions.h"
#include "platform/trace/TraceReader.h"
#include "sim/ControlCommand.h"

namespace glzp::sim {

namespace {

constexpr platform::Millis kSecond = 1000;

}  // namespace

Simulator::Simulator(SimulatorOptions options, const platform::Clock& clock, int stopFd)
    : options(std::move(options)), clock(clock), stopFd(stopFd) {}

int Simulator::Run(std::FILE* out) {
  announce = out;
  if (!options.replayPath.empty() && !LoadReplay()) return platform::kUsageError;
  if (!options.recordPath.empty()) {
    if (const platform::Outcome opened = recorder.Open(options.recordPath, clock); !opened.Ok()) {
      std::fprintf(stderr, "glzp-sim: cannot write the record %s: %s\n", options.recordPath.c_str(),
                   opened.Text().c_str());
      return 1;
    }
  }
  if (!options.controlPath.empty()) {
    if (const platform::Outcome opened = control.Open(options.controlPath); !opened.Ok()) {
      std::fprintf(stderr, "glzp-sim: cannot open the control pipe %s: %s\n",
                   options.controlPath.c_str(), opened.Text().c_str());
      return 1;
    }
  }
  if (!Renew()) return 1;
  start = clock.Now();
  nextSecond = start + kSecond;
  int code = 0;
  for (;;) {
    const platform::Millis now = clock.Now();
    while (now >= nextSecond) {
      if (!held) unit.AdvanceSecond();
      nextSecond += kSecond;
    }
    if (backAt >= 0 && now >= backAt) {
      backAt = -1;
      if (!Renew()) return 1;
    }
    Replay();
    Transmit();
    recorder.Flush();
    std::array<pollfd, 3> fds{
        {{stopFd, POLLIN, 0}, {line.MasterFd(), POLLIN, 0}, {control.Fd(), POLLIN, 0}}};
    if (poll(fds.data(), fds.size(), Timeout()) < 0 && errno != EINTR) {
      code = 1;
      break;
    }
    // The line first: what the console sent before a stop request is still recorded.
    if (fds[1].revents != 0 && HearLine() == Step::kEnd) break;
    if (fds[0].revents != 0) break;
    if (fds[2].revents & POLLIN) {
      bool end = false;
      for (const std::string& command : control.ReadLines()) {
        end = end || Obey(command) == Step::kEnd;
      }
      if (end) break;
    }
  }
  line.RemoveLink();
  return code;
}

Simulator::Step Simulator::HearLine() {
  std::array<char, 512> buffer{};
  for (;;) {
    const ssize_t got = read(line.MasterFd(), buffer.data(), buffer.size());
    if (got > 0) {
      const std::string_view bytes(buffer.data(), static_cast<std::size_t>(got));
      recorder.Received(bytes);
      // A console is on the line: from now on its closing shows as a hang-up.
      line.ReleaseHold();
      if (replayer) {
        replayer->Hear(bytes, clock.Now());
      } else {
        Say(protocol.Hear(bytes));
      }
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Step::kGoOn;
    break;
  }
  // The slave side is closed. While the simulator holds it that cannot be; without the
  // hold it means the console has closed the line.
  if (line.Holding()) return Step::kGoOn;
  if (!options.keep) return Step::kEnd;
  // Kept for the next console (a serial server opens the line per client): the hold
  // keeps the master from reading as hung up meanwhile.
  protocol.Reset();
  pacer.Clear();
  return line.Hold() ? Step::kGoOn : Step::kEnd;
}

Simulator::Step Simulator::Obey(const std::string& command) {
  const ControlCommand parsed = ParseControl(command);
  switch (parsed.verb) {
    case ControlVerb::kSilent:
      protocol.silent = true;
      pacer.Clear();
      break;
    case ControlVerb::kSpeak:
      protocol.silent = false;
      Say(protocol.Announce());
      break;
    case ControlVerb::kSend:
      Say(parsed.text);
      break;
    case ControlVerb::kVanish:
      if (parsed.seconds > 0) {
        // Away for a while: no device behind the path until it comes back.
        line.Close();
        line.RemoveLink();
        protocol.Reset();
        pacer.Clear();
        backAt = clock.Now() + parsed.seconds * kSecond;
        break;
      }
      if (!Renew()) return Step::kEnd;
      break;
    case ControlVerb::kHold:
      held = true;
      break;
    case ControlVerb::kRun:
      held = false;
      break;
    case ControlVerb::kQuit:
      return Step::kEnd;
    case ControlVerb::kUnknown:
      std::fprintf(stderr, "glzp-sim: unknown control command: %s\n", command.c_str());
      break;
  }
  return Step::kGoOn;
}

void Simulator::Transmit() {
  const std::string due = pacer.TakeDue(clock.Now());
  std::string_view rest = due;
  while (!rest.empty()) {
    const ssize_t written = write(line.MasterFd(), rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    // A full slave buffer means nobody reads: what does not fit is lost, as on a line.
    if (written <= 0) return;
    recorder.Sent(rest.substr(0, static_cast<std::size_t>(written)));
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

void Simulator::Say(std::string_view text) {
  pacer.Queue(text, clock.Now());
}

bool Simulator::Renew() {
  protocol.Reset();
  pacer.Clear();
  if (const platform::Outcome created = line.Create(options.linkPath); !created.Ok()) {
    std::fprintf(stderr, "glzp-sim: cannot open a pseudo-terminal%s%s: %s\n",
                 options.linkPath.empty() ? "" : " behind ", options.linkPath.c_str(),
                 created.refusal.c_str());
    return false;
  }
  std::fprintf(announce, "%s\n", line.DevicePath().c_str());
  std::fflush(announce);
  return true;
}

// Reads the trace to play; a trace that cannot be read is told on one line.
bool Simulator::LoadReplay() {
  std::ifstream file(options.replayPath, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "glzp-sim: cannot read the trace %s: %s\n", options.replayPath.c_str(),
                 std::strerror(errno));
    return false;
  }
  auto read = platform::trace::ReadTrace(file);
  if (const auto* error = std::get_if<platform::trace::TraceError>(&read)) {
    std::fprintf(stderr, "glzp-sim: %s: line %d: %s\n", options.replayPath.c_str(), error->line,
                 error->reason.c_str());
    return false;
  }
  replayer = std::make_unique<Replayer>(
      BuildReplay(std::get<std::vector<platform::trace::TraceRecord>>(read)), options.loop);
  return true;
}

// The recorded lines whose time has come; a silent central unit says none of them.
void Simulator::Replay() {
  if (!replayer) return;
  for (const std::string& text : replayer->TakeDue(clock.Now())) {
    if (!protocol.silent) Say(text);
  }
}

int Simulator::Timeout() const {
  platform::Millis until = nextSecond;
  if (backAt >= 0) until = std::min(until, backAt);
  if (pacer.Pending()) until = std::min(until, pacer.NextDelivery());
  if (replayer && replayer->NextDue()) until = std::min(until, *replayer->NextDue());
  return static_cast<int>(std::clamp<platform::Millis>(until - clock.Now(), 0, kSecond));
}

}  // namespace glzp::sim
