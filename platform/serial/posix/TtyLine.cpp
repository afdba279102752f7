/*
 * Opens a serial tty for one program, reads, writes and drains it, and hands it back with the
 * settings it had. The free functions keep no state and work on the descriptor alone; TtyLine adds
 * a map from descriptor to the settings found at open. OpenLine checks and locks the device before
 * it changes its settings. Descriptors are non-blocking, so a full or empty queue shows as EAGAIN,
 * and waiting happens in poll or in short pauses.
 */
#include "platform/serial/posix/TtyLine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "platform/base/posix/PosixClock.h"
#include "platform/base/posix/TerminateWatch.h"
#include "platform/serial/posix/LineRefusal.h"

namespace glzp::platform::posix {

namespace {

// tcdrain has no time limit, so DrainWithin looks at the queue length every so many ms instead.
constexpr Millis kDrainPace = 10;
// After the driver's queue is empty the UART's own FIFO still holds a few characters
// (16 at 9600 baud take about 17 ms) before the lines may drop.
constexpr Millis kFifoGrace = 20;

struct Speed {
  int baud;
  speed_t code;
};
constexpr std::array<Speed, 12> kSpeeds{{{300, B300},
                                         {600, B600},
                                         {1200, B1200},
                                         {2400, B2400},
                                         {4800, B4800},
                                         {9600, B9600},
                                         {19200, B19200},
                                         {38400, B38400},
                                         {57600, B57600},
                                         {115200, B115200},
                                         {230400, B230400},
                                         {460800, B460800}}};

struct Parity {
  char letter;
  tcflag_t flags;
};
// CMSPAR fixes the parity bit: with PARODD it is constantly 1, without it constantly 0.
constexpr std::array<Parity, 5> kParities{{{'N', 0},
                                           {'E', PARENB},
                                           {'O', PARENB | PARODD},
                                           {'M', PARENB | PARODD | CMSPAR},
                                           {'S', PARENB | CMSPAR}}};

constexpr std::array<tcflag_t, 4> kDataBits{CS5, CS6, CS7, CS8};  // for 5..8

std::optional<speed_t> SpeedCode(int baud) {
  for (const Speed& s : kSpeeds) {
    if (s.baud == baud) return s.code;
  }
  return std::nullopt;
}

// The optional keeps 'N', whose flags are 0, apart from an unknown letter; lower case counts as
// unknown.
std::optional<tcflag_t> ParityFlags(char letter) {
  for (const Parity& p : kParities) {
    if (p.letter == letter) return p.flags;
  }
  return std::nullopt;
}

// Raw both ways, no flow control by the driver, the receive batch, the frame and
// speed of the settings.
bool Configure(int fd, const DeviceSettings& settings) {
  const std::optional<speed_t> speed = SpeedCode(settings.baud);
  const std::optional<tcflag_t> parity = ParityFlags(settings.parity);
  if (!speed || !parity || settings.dataBits < 5 || settings.dataBits > 8) return false;
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return false;
  cfmakeraw(&tio);
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // Old bits must go before new ones are added with |=. CS5 is zero on Linux, so 5 data bits set
  // over a leftover CS8 would stay 8.
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
  tio.c_cflag |= CLOCAL | CREAD | *parity;
  tio.c_cflag |= kDataBits[static_cast<std::size_t>(settings.dataBits - 5)];
  if (settings.stopBits == 2) tio.c_cflag |= CSTOPB;
  tio.c_cc[VMIN] = kReceiveBatch;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, *speed) != 0 || cfsetospeed(&tio, *speed) != 0) return false;
  if (tcsetattr(fd, TCSANOW, &tio) != 0) return false;
  tcflush(fd, TCIOFLUSH);
  return true;
}

// What an open's failure means for a serial line, beside the system's own words.
struct Explanation {
  int error;
  const char* meaning;
};
constexpr std::array<Explanation, 8> kExplanations{{{ENOENT, "no such device"},
                                                    {ENODEV, "no such device"},
                                                    {ENXIO, "no device behind the name"},
                                                    {EACCES, "no permission to use it"},
                                                    {EPERM, "no permission to use it"},
                                                    {EBUSY, "held by another program"},
                                                    {ENOTTY, "not a terminal device"},
                                                    {EINVAL, "settings the device cannot take"}}};

// ENOENT gives "No such file or directory: no such device"; an error absent from the table keeps
// the system's words alone.
std::string Reason(int error) {
  std::string reason = std::strerror(error);
  for (const Explanation& e : kExplanations) {
    if (e.error == error) return reason + ": " + e.meaning;
  }
  return reason;
}

Outcome Failed(int error) {
  return Outcome{Reason(error)};
}

}  // namespace

Result<OpenedLine> OpenLine(const std::string& path, const DeviceSettings& settings,
                            termios& found) {
  // O_NONBLOCK keeps open from waiting for carrier. O_CLOEXEC matters for the lock: flock belongs
  // to the open file, so a descriptor inherited by another program would go on holding it after
  // this one is closed.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Failed(errno);
  const DeviceRefusal refusal = RefusalOf(fd);
  if (refusal != DeviceRefusal::kNone) {
    close(fd);
    if (refusal == DeviceRefusal::kNotATerminal) return Failed(ENOTTY);
    return Outcome{std::string("Refused: ") + RefusalText(refusal)};
  }
  // flock is the lock that counts: root passes TIOCEXCL. Its "would block" means
  // another program holds the line.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // EBUSY has an entry in kExplanations, EWOULDBLOCK has none. The code is saved first because
    // close may change errno.
    const int error = errno == EWOULDBLOCK ? EBUSY : errno;
    close(fd);
    return Failed(error);
  }
  ioctl(fd, TIOCEXCL);
  // Must come before Configure, or the settings to put back would be the new ones.
  tcgetattr(fd, &found);
  // Configure also fails without a failed system call, as for 14400 baud, which kSpeeds lacks.
  // errno is then still 0 and becomes EINVAL, "settings the device cannot take".
  errno = 0;
  if (!Configure(fd, settings)) {
    const int error = errno != 0 ? errno : EINVAL;
    RestoreLine(fd, found);
    CloseLine(fd);
    return Failed(error);
  }
  // Some drivers drop the lines while being configured: raise them once more.
  SetDtrRts(fd, true);
  return OpenedLine{fd, ReadModemLines(fd).status == LineStatus::kRead};
}

ModemLines ReadModemLines(int fd) {
  int bits = 0;
  if (ioctl(fd, TIOCMGET, &bits) == 0) return ModemLines{LineStatus::kRead, bits};
  if (errno == ENOTTY || errno == EINVAL) return ModemLines{LineStatus::kNoModemLines, 0};
  return ModemLines{};
}

void SetDtrRts(int fd, bool on) {
  int bits = TIOCM_DTR | TIOCM_RTS;
  ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits);
}

// Writes first and looks at the clock only when the driver takes nothing, so a limit of 0 still
// gets one try. After a partial write, say 40 of 100 bytes, the view shrinks to the other 60 and
// they are tried at once.
WriteResult WriteWithin(int fd, std::string_view bytes, Millis limit, int terminateFd) {
  const PosixClock clock;
  const Millis deadline = clock.Now() + limit;
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return WriteResult::kGone;
    // Each wait gets only what is left until the one deadline, so several short waits share the
    // limit.
    const Millis left = deadline - clock.Now();
    if (left <= 0) return WriteResult::kNoRoom;
    const WaitOutcome room = PollUnlessTerminated(fd, POLLOUT, left, terminateFd);
    if (room.revents & (POLLHUP | POLLERR | POLLNVAL)) return WriteResult::kGone;
    if (room.end == WaitEnd::kEnding) return WriteResult::kTerminated;
  }
  return WriteResult::kWritten;
}

void DrainWithin(int fd, Millis limit) {
  const PosixClock clock;
  const Millis deadline = clock.Now() + limit;
  for (;;) {
    int queued = 0;
    if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0) break;
    if (clock.Now() >= deadline) return;
    Pause(kDrainPace);
  }
  // Skipped for ptys, which have no UART, and for a device that is gone; a passed deadline returns
  // above without it.
  if (ReadModemLines(fd).status == LineStatus::kRead) Pause(kFifoGrace);
}

std::optional<std::size_t> ReadAvailable(int fd, std::span<char> buffer) {
  if (buffer.empty()) return 0;  // read() would give 0, which means hung up
  for (;;) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got > 0) return static_cast<std::size_t>(got);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return std::nullopt;
  }
}

void RestoreLine(int fd, const termios& found) {
  tcsetattr(fd, TCSANOW, &found);
}

void CloseLine(int fd) {
  if (fd < 0) return;
  // The exclusive flag outlives this descriptor on a tty that others keep open.
  ioctl(fd, TIOCNXCL);
  close(fd);
}

void Pause(Millis ms) {
  // A negative timeout would make poll wait for ever, hence the floor of 0.
  poll(nullptr, 0, static_cast<int>(std::max<Millis>(ms, 0)));
}

bool PauseUnlessTerminated(Millis ms, int terminateFd) {
  return PollUnlessTerminated(-1, 0, ms, terminateFd).end != WaitEnd::kEnding;
}

Result<OpenedLine> TtyLine::OpenLine(const std::string& path, const DeviceSettings& settings) {
  termios found{};
  Result<OpenedLine> line = posix::OpenLine(path, settings, found);
  if (line) foundSettings[line->fd] = found;
  return line;
}

void TtyLine::CloseLine(int fd) {
  const auto found = foundSettings.find(fd);
  if (found != foundSettings.end()) {
    RestoreLine(fd, found->second);
    // The system hands out descriptor numbers again, so an old entry must not stay behind for the
    // next line.
    foundSettings.erase(found);
  }
  // Without the qualifier this would call the method itself, without end.
  posix::CloseLine(fd);
}

}  // namespace glzp::platform::posix
