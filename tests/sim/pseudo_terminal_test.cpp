// The simulator's pseudo-terminal as consoles come and go on it.
#include "sim/PseudoTerminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

namespace glzp::sim {
namespace {

int OpenConsole(const std::string& path) {
  return open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

bool Exclusive(const std::string& path) {
  const int fd = OpenConsole(path);
  int exclusive = -1;
  ioctl(fd, TIOCGEXCL, &exclusive);
  close(fd);
  return exclusive != 0;
}

// A console killed on the line leaves it exclusive (it never said TIOCNXCL); the next
// console, not root, would be refused with EBUSY as long as the simulator runs.
TEST(PseudoTerminalTest, TheNextConsoleFindsTheLineFreeAfterOneDiedHoldingIt) {
  PseudoTerminal line;
  ASSERT_TRUE(line.Create("").Ok());
  const int console = OpenConsole(line.DevicePath());
  ASSERT_GE(console, 0);
  line.ReleaseHold();
  ASSERT_EQ(ioctl(console, TIOCEXCL), 0);
  close(console);
  ASSERT_TRUE(Exclusive(line.DevicePath()));

  ASSERT_TRUE(line.Hold());
  EXPECT_FALSE(Exclusive(line.DevicePath()));
}

}  // namespace
}  // namespace glzp::sim
