#include "platform/terminal/posix/TerminalType.h"

#include <curses.h>
#include <term.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/terminal/posix/Terminfo.h"

namespace glzp::platform::posix {

void RefuseUnfitTerminal(int outputFd) {
  const char* type = std::getenv("TERM");
  if (type == nullptr || *type == '\0') throw std::runtime_error("TERM is not set");
  const std::string named = std::string("TERM=") + type;
  // terminfo reads the description from a file: with no descriptor left that fails too,
  // and must not be taken for an unknown terminal.
  const int spare = fcntl(outputFd, F_DUPFD_CLOEXEC, 0);
  if (spare < 0 && (errno == EMFILE || errno == ENFILE)) {
    throw std::runtime_error("too many open files: none left to read the description of " + named);
  }
  if (spare >= 0) close(spare);
  int status = 0;
  if (setupterm(type, outputFd, &status) != OK) {
    throw std::runtime_error(named + " is not known to terminfo");
  }
  const bool addressable =
      TerminfoString("cup") != nullptr && tigetflag("hc") <= 0 && tigetflag("gn") <= 0;
  del_curterm(cur_term);
  if (!addressable) throw std::runtime_error(named + " cannot place the cursor");
}

}  // namespace glzp::platform::posix
