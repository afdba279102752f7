/*
 * Decides whether a terminal is already in use, by comparing device numbers rather than paths, so
 * a link to it is recognised too. RefusalOf first checks that the descriptor is a terminal and
 * asks the kernel for its session, then hands the device number to OwnerRefusal, which looks at
 * the standard descriptors and then scans /proc.
 */
#include "platform/serial/posix/LineRefusal.h"

#include <dirent.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace glzp::platform::posix {

namespace {

// The same terminal as one of the console's standard descriptors.
bool IsOwnTerminal(dev_t device) {
  for (const int own : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    struct stat st {};
    // A standard descriptor redirected to a file or to /dev/null fails isatty and is passed over.
    if (isatty(own) != 0 && fstat(own, &st) == 0 && st.st_rdev == device) return true;
  }
  return false;
}

// The controlling terminal field of /proc/PID/stat (the seventh), as a device number.
bool HasControllingTerminal(const std::string& statPath, dev_t device) {
  std::ifstream file(statPath);
  std::string line;
  // A process may exit during the scan; its unreadable file then counts as no match.
  if (!std::getline(file, line)) return false;
  // The command name in parentheses may hold anything: the fields follow the last ')'.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(line.substr(close + 1));
  std::string state;
  long parent = 0;
  long group = 0;
  long session = 0;
  unsigned long terminal = 0;
  // Terminal 0 means the process has no controlling terminal.
  if (!(fields >> state >> parent >> group >> session >> terminal) || terminal == 0) return false;
  const unsigned int majorNumber = (terminal >> 8U) & 0xfffU;
  // The minor number is split around the major: 0x108800 gives major 0x88 (136) and minor 0x00 |
  // 0x100 = 256.
  const unsigned int minorNumber = (terminal & 0xffU) | ((terminal >> 12U) & 0xfff00U);
  return majorNumber == major(device) && minorNumber == minor(device);
}

bool IsSomeSessionsTerminal(dev_t device) {
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(processes)) {
    const std::string name = entry->d_name;
    // Only the all-digit names in /proc are processes.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (HasControllingTerminal("/proc/" + name + "/stat", device)) {
      found = true;
      break;
    }
  }
  closedir(processes);
  return found;
}

}  // namespace

DeviceRefusal RefusalOf(int fd) {
  struct stat st {};
  termios tio{};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || tcgetattr(fd, &tio) != 0) {
    return DeviceRefusal::kNotATerminal;
  }
  pid_t session = 0;
  // The own terminal skips this question, since it could answer too and hide the more exact
  // kOwnTerminal.
  if (!IsOwnTerminal(st.st_rdev) && ioctl(fd, TIOCGSID, &session) == 0) {
    return DeviceRefusal::kSessionTerminal;
  }
  return OwnerRefusal(st.st_rdev);
}

DeviceRefusal OwnerRefusal(dev_t device) {
  // Asked first because the console's terminal is usually some session's as well.
  if (IsOwnTerminal(device)) return DeviceRefusal::kOwnTerminal;
  if (IsSomeSessionsTerminal(device)) return DeviceRefusal::kSessionTerminal;
  return DeviceRefusal::kNone;
}

const char* RefusalText(DeviceRefusal refusal) {
  switch (refusal) {
    case DeviceRefusal::kNone:
      return "usable";
    case DeviceRefusal::kNotATerminal:
      return "not a terminal device";
    case DeviceRefusal::kSessionTerminal:
      return "the terminal of another session";
    case DeviceRefusal::kOwnTerminal:
      return "the console's own terminal";
  }
  return "refused";
}

}  // namespace glzp::platform::posix
