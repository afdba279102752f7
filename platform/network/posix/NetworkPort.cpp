#include "platform/network/posix/NetworkPort.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "platform/base/posix/TerminateWatch.h"
#include "platform/network/ComPortCodec.h"
#include "platform/network/ReceiveRound.h"
#include "platform/network/SendLedger.h"
#include "platform/network/posix/AddressLookup.h"
#include "platform/serial/BurstWatch.h"

namespace glzp::platform::posix {

namespace {

constexpr Millis kOpenBudget = 10'000;   // lookup, connect and DSR at the first Open
constexpr Millis kReopenBudget = 2'000;  // the same at a later one: a connect and a settle
constexpr Millis kTryLimit = 1'000;      // a connect not done by then is begun again
// A new connection's first moments: the server reports its modem lines, or turns us
// away. Under a second, so that it is over by the next one-second wake-up.
constexpr Millis kSettle = 800;
constexpr Millis kAnswerWatch = 1'000;  // up to the next tick, which reads anyway
constexpr Millis kWaitStep = 100;
constexpr Millis kLookupStep = 50;
constexpr const char* kAskedToEnd = "asked to end while waiting for the line";
constexpr std::size_t kOutboxLimit = 4096;  // beyond this a send is dropped
constexpr std::size_t kHeldLimit = 4096;    // decoded data not yet in the receive queue
// A dead peer shows within about 10 s: unacknowledged data for 9 s, or 3 s of quiet
// and three unanswered probes 2 s apart.
constexpr int kUserTimeoutMs = 9'000;
constexpr int kKeepIdle = 3;
constexpr int kKeepInterval = 2;
constexpr int kKeepCount = 3;

enum class Phase { kAway, kConnecting, kConnected };

struct SocketOption {
  int level;
  int name;
  int value;
};
// Small writes go at once; a connection that dies quietly is noticed within seconds.
constexpr SocketOption kSocketOptions[] = {
    {IPPROTO_TCP, TCP_NODELAY, 1},
    {SOL_SOCKET, SO_KEEPALIVE, 1},
#ifdef TCP_KEEPIDLE
    {IPPROTO_TCP, TCP_KEEPIDLE, kKeepIdle},
    {IPPROTO_TCP, TCP_KEEPINTVL, kKeepInterval},
    {IPPROTO_TCP, TCP_KEEPCNT, kKeepCount},
#endif
#ifdef TCP_USER_TIMEOUT
    {IPPROTO_TCP, TCP_USER_TIMEOUT, kUserTimeoutMs},
#endif
};

// Without these a lost connection could stay unnoticed for minutes, so a socket that
// refuses one is not used.
Outcome TuneSocket(int fd) {
  for (const SocketOption& option : kSocketOptions) {
    if (setsockopt(fd, option.level, option.name, &option.value, sizeof option.value) != 0) {
      return Refused("socket options", std::strerror(errno));
    }
  }
  return {};
}

// The error pending on a socket (and cleared), or 0.
int SocketError(int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  return error;
}

// Waits up to ms for events on fd (or just the time, for fd -1); what poll reported.
short PollOnce(int fd, short events, Millis ms) {
  pollfd p{fd, events, 0};
  if (poll(&p, 1, static_cast<int>(std::max<Millis>(ms, 0))) <= 0) return 0;
  return p.revents;
}

}  // namespace

std::optional<std::size_t> SocketUnacknowledged(int fd) {
  int count = 0;
  if (ioctl(fd, SIOCOUTQ, &count) != 0 || count < 0) return std::nullopt;
  return static_cast<std::size_t>(count);
}

struct NetworkPort::State {
  State(const Clock& clock, NetworkName name, UnacknowledgedCount unacknowledged,
        LineReports& reports, const bool& open, const int& terminateFd)
      : clock(clock),
        name(std::move(name)),
        unacknowledged(std::move(unacknowledged)),
        reports(reports),
        open(open),
        terminateFd(terminateFd) {}

  bool Telnet() const { return name.scheme == NetworkScheme::kRfc2217; }
  // What to poll the socket for: the connect's end; room while bytes wait; data while
  // a connection settles (the negotiation) or a burst lasts, and for a second after a
  // reattach (the answer to the first poll is taken as it comes, so the table is back
  // a tick sooner). Otherwise what has come is read when the console wakes anyway,
  // before every tick and every key, so a line at its rate does not wake it for every
  // few characters. Hang-up and error always count.
  short Wanted() const {
    if (phase == Phase::kConnecting) return POLLOUT;
    const bool settling = clock.Now() - connectedAt < kSettle;
    return static_cast<short>(
        (settling || clock.Now() < answerUntil || burst.WantsInput() ? POLLIN : 0) |
        (outbox.empty() ? 0 : POLLOUT));
  }
  bool TakeAddresses(Millis wait);
  void StartTry();
  void FinishTry();
  void Connected();
  void Failed(int error);
  bool AllRefused() const { return !addresses.empty() && refusals >= addresses.size(); }
  void Drop();
  // error: what the socket reported (0 for an orderly close).
  void Lose(int error = 0);
  void Pump();
  void ReadRound();
  bool Write(std::string_view bytes);
  bool Put(std::string_view bytes);
  void Flush();
  std::string Encoded(std::string_view bytes) const {
    return codec ? codec->Encode(bytes) : std::string(bytes);
  }
  bool Settled() const { return clock.Now() - connectedAt >= kSettle; }
  // Of what was written on this connection, what the server has not acknowledged;
  // all of it when the system cannot tell.
  std::size_t Unacknowledged() const {
    const std::optional<std::size_t> inSocket = fd >= 0 ? unacknowledged(fd) : std::nullopt;
    return inSocket ? *inSocket + outbox.size() : static_cast<std::size_t>(ledger.Written());
  }
  void SendAgain();
  std::size_t Send(std::string_view bytes, bool assured);
  ModemLinesSeen Lines();
  bool WaitUntil(const std::function<bool()>& ready, Millis deadline);
  std::string Url() const {
    return std::string(Telnet() ? "rfc2217://" : "tcp://") +
           (name.host.find(':') != std::string::npos ? "[" + name.host + "]" : name.host) + ':' +
           std::to_string(name.port);
  }
  void Report(LineEvent event, std::string_view detail) const { reports.Report(event, detail); }
  void ReportFailure(const std::string& why) { reports.Failed(Url(), why); }
  std::string Opened() {
    const ModemLinesSeen lines = Lines();
    std::string text = Url() + " 9600 8N1";
    if (codec) {
      text += codec->Status() == ComPortStatus::kAgreed ? " com-port option agreed"
                                                        : " com-port option refused";
    }
    if (lines.view != ModemView::kLines) text += " no modem lines";
    return text;
  }

  const Clock& clock;
  const NetworkName name;
  const UnacknowledgedCount unacknowledged;
  SendLedger ledger;  // assured lines not yet acknowledged, and those to send again
  LineReports& reports;
  AddressLookup lookup;
  std::vector<SocketAddress> addresses;
  std::size_t nextAddress = 0;
  bool firstOpenDone = false;
  const bool& open;     // what the link sees (the port's)
  bool trying = false;  // Maintain may connect: while open, and inside the first Open
  int fd = -1;
  Phase phase = Phase::kAway;
  Millis tryStarted = 0;
  Millis nextTry = 0;
  Millis connectedAt = 0;
  std::optional<ComPortCodec> codec;  // on a telnet line, one per connection
  bool linesEverOn = false;           // the server has reported a modem line on
  std::string held;                   // received data not yet in the receive queue
  std::string outbox;                 // bytes the socket has not taken yet
  bool reattached = false;            // connected again, not yet told to the link
  Millis answerUntil = 0;             // input is watched until then after a reattach
  BurstWatch burst{0};                // whether to poll for input
  ReceiveRound round;                 // what this wake-up may still read
  std::size_t droppedSubs = 0;        // too long to keep, not yet reported
  std::size_t refusals = 0;           // tries in a row that found nobody listening
  const int& terminateFd;             // the port's: readable once the process is asked to end
};

bool NetworkPort::State::TakeAddresses(Millis wait) {
  if (!addresses.empty()) return true;
  lookup.Start(name.host, name.port);
  // In steps, so a request to end is seen within one.
  const Millis deadline = clock.Now() + wait;
  while (clock.Now() < deadline && !TerminateAsked(terminateFd) &&
         !lookup.WaitFor(std::min(kLookupStep, deadline - clock.Now()))) {
  }
  if (auto found = lookup.Take()) addresses = std::move(*found);
  return !addresses.empty();
}

void NetworkPort::State::StartTry() {
  if (addresses.empty() && !TakeAddresses(0)) {
    nextTry = clock.Now() + kRetryEvery;
    return;
  }
  if (addresses.empty()) {
    ReportFailure("name not found");
    nextTry = clock.Now() + kRetryEvery;
    return;
  }
  const SocketAddress& to = addresses[nextAddress % addresses.size()];
  ++nextAddress;
  tryStarted = clock.Now();
  nextTry = tryStarted + kRetryEvery;
  fd = socket(to.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    ReportFailure(std::strerror(errno));
    return;
  }
  if (const Outcome tuned = TuneSocket(fd); !tuned.Ok()) {
    ReportFailure(tuned.Text());
    close(fd);
    fd = -1;
    return;
  }
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
  if (connect(fd, reinterpret_cast<const sockaddr*>(&to.address), to.length) == 0) {
    Connected();
  } else if (errno == EINPROGRESS) {
    phase = Phase::kConnecting;
  } else {
    Failed(errno);
  }
}

void NetworkPort::State::FinishTry() {
  const int error = SocketError(fd);
  if (error == 0) {
    Connected();
  } else {
    Failed(error);
  }
}

// A try that failed; the next address (if any is left this round) is tried at once.
void NetworkPort::State::Failed(int error) {
  ReportFailure(std::strerror(error));
  refusals = error == ECONNREFUSED ? refusals + 1 : 0;
  Drop();
  if (nextAddress % addresses.size() != 0) nextTry = clock.Now();
}

void NetworkPort::State::Connected() {
  refusals = 0;
  reports.ForgetFailure();
  phase = Phase::kConnected;
  connectedAt = clock.Now();
  round.Begin();
  nextAddress = 0;
  outbox.clear();
  codec.reset();
  if (Telnet()) {
    codec.emplace();
    Write(codec->Start());
  }
  // Back after a loss (or connected after an Open that did not wait for it); told to
  // the link once the connection has settled.
  reattached = open;
}

void NetworkPort::State::Drop() {
  if (fd >= 0) close(fd);
  fd = -1;
  phase = Phase::kAway;
  answerUntil = 0;
  codec.reset();
  outbox.clear();
}

// A connection that was up has gone: the next try comes a second later. One that ends
// within its first second was turned away: ser2net tells a second client "Port already
// in use" and closes, so an orderly close may mean that; a reset says only that the
// server would not have us. What it said is not the central unit's.
void NetworkPort::State::Lose(int error) {
  if (clock.Now() - connectedAt < kSettle) {
    held.clear();
    ++refusals;
    ReportFailure(error == ECONNRESET ? "the server reset the connection at once"
                                      : "closed by the server at once (line in use?)");
  } else {
    Report(LineEvent::kVanished, Url());
  }
  for (const std::string& bytes : ledger.Lost(Unacknowledged())) {
    Report(LineEvent::kDropped, "lost with a second connection: " + bytes);
  }
  reattached = false;
  Drop();
  nextTry = clock.Now() + kRetryEvery;
}

// Reads what this round may, then tells of subnegotiations the codec had to drop.
void NetworkPort::State::Pump() {
  ReadRound();
  if (droppedSubs == 0) return;
  Report(LineEvent::kSubDropped, Url() + ' ' + std::to_string(droppedSubs) + " longer than " +
                                     std::to_string(ComPortCodec::kSubLimit) + " bytes");
  droppedSubs = 0;
}

void NetworkPort::State::ReadRound() {
  std::array<char, 1024> buffer{};
  while (phase == Phase::kConnected && held.size() < kHeldLimit) {
    const std::size_t asked = round.Ask(buffer.size());
    if (asked == 0) return;
    const ssize_t got = recv(fd, buffer.data(), asked, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      round.Took(asked, 0);
      burst.Took(0, clock.Now());
      return;
    }
    if (got <= 0) {
      // Closed or reset by the server: the device has gone away.
      Lose(got < 0 ? errno : 0);
      return;
    }
    const std::string_view bytes(buffer.data(), static_cast<std::size_t>(got));
    round.Took(asked, bytes.size());
    burst.Took(bytes.size(), clock.Now());
    if (!codec) {
      held.append(bytes);
      continue;
    }
    held += codec->Decode(bytes);
    droppedSubs += codec->TakeDropped();
    Write(codec->TakeAnswers());
  }
}

// Everything written on a connection counts in its stream, telnet's own bytes too.
bool NetworkPort::State::Write(std::string_view bytes) {
  if (!Put(bytes)) return false;
  ledger.Wrote(bytes.size());
  return true;
}

bool NetworkPort::State::Put(std::string_view bytes) {
  if (phase != Phase::kConnected) return false;
  if (!outbox.empty()) {
    if (outbox.size() + bytes.size() > kOutboxLimit) return false;
    outbox.append(bytes);
    Flush();
    return true;
  }
  while (!bytes.empty()) {
    const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      outbox.assign(bytes);
      return true;
    }
    if (sent < 0) {
      Lose(errno);
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// What a lost connection left unacknowledged goes first, once the new one has settled
// (a connection turned away at once would lose it again).
void NetworkPort::State::SendAgain() {
  if (!ledger.HasAgain() || !Settled()) return;
  std::vector<std::string> lines = ledger.TakeAgain();
  for (auto line = lines.begin(); line != lines.end(); ++line) {
    if (!Write(Encoded(*line))) {
      ledger.PutBack({line, lines.end()});
      return;
    }
    Report(LineEvent::kResent, *line);
    ledger.Keep(std::move(*line), true);
  }
}

void NetworkPort::State::Flush() {
  while (phase == Phase::kConnected && !outbox.empty()) {
    const ssize_t sent = send(fd, outbox.data(), outbox.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (sent < 0) {
      Lose(errno);
      return;
    }
    outbox.erase(0, static_cast<std::size_t>(sent));
  }
}

ModemLinesSeen NetworkPort::State::Lines() {
  if (!codec) return {ModemView::kNone, 0};
  linesEverOn = linesEverOn || codec->AnyLineOn();
  ModemLinesSeen seen = codec->Modem(linesEverOn);
  // A server that says nothing about its lines within a second has none to tell.
  if (seen.view == ModemView::kUnsettled && clock.Now() - connectedAt >= kSettle) {
    seen.view = ModemView::kNone;
  }
  if (codec->Report().suspended && seen.view != ModemView::kUnsettled) {
    seen = {ModemView::kLines, 0};  // asked to hold our data: as if CTS were off
  }
  return seen;
}

// Runs the connection (tries, negotiation, input) until ready() or the deadline.
bool NetworkPort::State::WaitUntil(const std::function<bool()>& ready, Millis deadline) {
  for (;;) {
    round.Begin();  // each look here follows a wait of its own
    if (phase == Phase::kConnected) Pump();
    if (ready()) return true;
    const Millis now = clock.Now();
    if (now >= deadline) return false;
    Millis step = std::min(kWaitStep, deadline - now);
    if (phase == Phase::kAway) step = std::min(step, std::max<Millis>(nextTry - now, 0));
    // A wait here looks at the server's answers at once.
    const short wanted =
        phase == Phase::kConnected ? static_cast<short>(Wanted() | POLLIN) : Wanted();
    const WaitOutcome waited =
        PollUnlessTerminated(phase == Phase::kAway ? -1 : fd, wanted, step, terminateFd);
    if (waited.end == WaitEnd::kEnding) return false;
    const short revents = waited.revents;
    if (phase == Phase::kAway && clock.Now() >= nextTry) {
      StartTry();
    } else if (phase == Phase::kConnecting) {
      if (revents != 0) {
        FinishTry();
      } else if (clock.Now() - tryStarted >= kTryLimit) {
        Drop();
      }
    } else if (phase == Phase::kConnected) {
      if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
        round.Begin();
        Pump();
        if (phase == Phase::kConnected) Lose(SocketError(fd));
      }
      if (revents & POLLOUT) Flush();
    }
  }
}

NetworkPort::NetworkPort(const Clock& clock, NetworkName name, UnacknowledgedCount unacknowledged)
    : state(std::make_unique<State>(clock, std::move(name), std::move(unacknowledged), reports,
                                    open, terminateFd)) {}

NetworkPort::~NetworkPort() {
  Release();
}

bool NetworkPort::OpenChecked(const DeviceSettings& settings) {
  State& s = *state;
  s.burst = BurstWatch(BurstWatch::LineRate(settings));
  // The first open may take its time, with "Initialisierung" on the screen; a reopen
  // while the line is down keeps the console's keys waiting only briefly. Either
  // succeeds only with a connection, so a line that never connected is never up.
  const Millis budget = s.firstOpenDone ? kReopenBudget : kOpenBudget;
  const std::string within = " within " + std::to_string(budget / 1000) + " s";
  s.firstOpenDone = true;
  reports.BeforeBlocking();
  const Millis deadline = s.clock.Now() + budget;
  if (!s.TakeAddresses(budget)) {
    if (TerminateAsked(s.terminateFd)) {
      s.ReportFailure(kAskedToEnd);
    } else {
      s.ReportFailure(s.lookup.Running() ? "no answer to the name lookup" + within
                                         : "name not found");
    }
    return false;
  }
  s.trying = true;
  s.nextTry = s.clock.Now();
  s.refusals = 0;
  // Nobody listening ends the wait at once, as a missing local port does; a server
  // that does not answer gets tries until the budget is spent.
  bool waitingForDsr = false;
  const bool ready = s.WaitUntil(
      [&s, &waitingForDsr] {
        if (s.AllRefused()) return true;
        if (s.phase != Phase::kConnected) return false;
        const ModemLinesSeen lines = s.Lines();
        if (lines.view == ModemView::kNone) return true;
        if (lines.view != ModemView::kLines) return false;
        if ((lines.bits & comport::kDsr) != 0) {
          if (waitingForDsr) s.Report(LineEvent::kDsrOn, s.Url());
          return true;
        }
        if (!waitingForDsr) s.Report(LineEvent::kDsrWait, s.Url());
        waitingForDsr = true;
        return false;
      },
      deadline);
  if (!ready || s.phase != Phase::kConnected) {
    if (TerminateAsked(s.terminateFd)) {
      s.ReportFailure(kAskedToEnd);
    } else if (waitingForDsr && s.phase == Phase::kConnected) {
      s.Report(LineEvent::kDsrGaveUp, s.Url());
      s.ReportFailure("DSR stayed off for " + std::to_string(budget / 1000) + " s");
    } else if (!ready) {
      s.ReportFailure("no connection" + within);
    }
    Release();
    return false;
  }
  open = true;
  s.Report(LineEvent::kOpened, s.Opened());
  return true;
}

void NetworkPort::Release() {
  State& s = *state;
  if (s.phase == Phase::kConnected) {
    if (s.codec) s.Write(s.codec->Closing());
    const Millis deadline = s.clock.Now() + kDrainLimit;
    s.WaitUntil([&s] { return s.outbox.empty(); }, deadline);
    if (s.phase == Phase::kConnected) {
      // Our side done; reading on to the server's close keeps the last bytes from
      // being lost to a reset.
      shutdown(s.fd, SHUT_WR);
      std::array<char, 256> buffer{};
      while (s.clock.Now() < deadline &&
             (PollOnce(s.fd, POLLIN, deadline - s.clock.Now()) & (POLLIN | POLLHUP | POLLERR)) !=
                 0 &&
             recv(s.fd, buffer.data(), buffer.size(), 0) > 0) {
      }
    }
  }
  s.Drop();
  s.held.clear();
  s.ledger.Clear();
  open = false;
  s.trying = false;
  s.reattached = false;
}

std::size_t NetworkPort::Send(std::string_view bytes) {
  return state->Send(bytes, false);
}

std::size_t NetworkPort::SendAssured(std::string_view bytes) {
  return state->Send(bytes, true);
}

std::size_t NetworkPort::State::Send(std::string_view bytes, bool assured) {
  State& s = *this;
  if (bytes.empty()) return 0;
  const auto drop = [&s, bytes](std::string_view why) {
    s.reports.Dropped(why, bytes);
    return std::size_t{0};
  };
  if (s.phase != Phase::kConnected) return drop("no connection");
  const auto linesOn = [&s] {
    const ModemLinesSeen lines = s.Lines();
    constexpr std::uint8_t kBoth = comport::kDsr | comport::kCts;
    return lines.view == ModemView::kNone ||
           (lines.view == ModemView::kLines && (lines.bits & kBoth) == kBoth);
  };
  // The lines cannot change between two bytes unless the socket is read, so one wait
  // serves the whole call; when it times out the call is dropped.
  if (!linesOn() && !s.WaitUntil(linesOn, s.clock.Now() + kHandshakeWait)) {
    return drop(s.codec && s.codec->Report().suspended ? "server suspended the flow"
                                                       : "CTS or DSR off");
  }
  s.SendAgain();
  if (!s.Write(s.Encoded(bytes))) return drop("no room");
  if (assured) s.ledger.Keep(std::string(bytes), false);
  return bytes.size();
}

std::size_t NetworkPort::Receive(ReceiveQueue& queue) {
  State& s = *state;
  s.Pump();
  // A new connection's first second is held back, in case it is a refusal.
  if (s.phase == Phase::kConnected && s.clock.Now() - s.connectedAt < kSettle) return 0;
  const std::size_t taken = queue.Push(s.held);
  s.held.erase(0, taken);
  return taken;
}

bool NetworkPort::TakeReattached() {
  State& s = *state;
  if (!s.reattached || s.phase != Phase::kConnected) return false;
  if (s.clock.Now() - s.connectedAt < kSettle) return false;
  s.reattached = false;
  s.answerUntil = s.clock.Now() + kAnswerWatch;  // the link polls now
  s.Report(LineEvent::kReattached, s.Opened());
  return true;
}

int NetworkPort::PollFd() const {
  return state->phase == Phase::kAway ? -1 : state->fd;
}

short NetworkPort::PollEvents() const {
  return state->Wanted();
}

void NetworkPort::Maintain(short pollEvents) {
  State& s = *state;
  s.burst.NextRound();
  s.round.Begin();
  if (!s.trying) return;
  switch (s.phase) {
    case Phase::kAway:
      if (s.clock.Now() >= s.nextTry) s.StartTry();
      return;
    case Phase::kConnecting:
      if (pollEvents != 0) {
        s.FinishTry();
      } else if (s.clock.Now() - s.tryStarted >= kTryLimit) {
        s.Drop();
        s.StartTry();  // a second has gone by: begin again at once
      }
      return;
    case Phase::kConnected:
      if (pollEvents & (POLLERR | POLLHUP | POLLNVAL)) {
        s.Pump();  // what the server sent before it went is still taken
        if (s.phase == Phase::kConnected) s.Lose(SocketError(s.fd));
        return;
      }
      if (pollEvents & POLLOUT) s.Flush();
      // Asked only while an assured line waits, so a quiet line costs nothing here.
      if (s.ledger.Waiting()) s.ledger.Confirmed(s.Unacknowledged());
      return;
  }
}

}  // namespace glzp::platform::posix
