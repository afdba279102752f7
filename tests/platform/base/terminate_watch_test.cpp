// The real waits on the terminate descriptor: a pipe turned readable cuts a sleep and a
// wait for room short at once, and an unwritten pipe leaves them as they are.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/base/posix/TerminateWatch.h"
#include "platform/serial/posix/TtyLine.h"

namespace glzp::platform::posix {
namespace {

// Longer than any test may take: a wait that is not cut short fails by the time limit.
constexpr Millis kEndless = 600'000;

struct Pipe {
  Pipe() {
    std::array<int, 2> fds{};
    EXPECT_EQ(pipe2(fds.data(), O_NONBLOCK | O_CLOEXEC), 0);
    readFd = fds[0];
    writeFd = fds[1];
  }
  ~Pipe() {
    close(readFd);
    close(writeFd);
  }
  void Ring() const { ASSERT_EQ(write(writeFd, "x", 1), 1); }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int readFd = -1;
  int writeFd = -1;
};

TEST(TerminateWatch, AReadableDescriptorCutsTheWaitsShort) {
  const Pipe terminate;
  EXPECT_FALSE(TerminateAsked(terminate.readFd));
  EXPECT_TRUE(PauseUnlessTerminated(1, terminate.readFd));
  EXPECT_TRUE(PauseUnlessTerminated(1, -1));

  terminate.Ring();
  EXPECT_TRUE(TerminateAsked(terminate.readFd));
  EXPECT_FALSE(PauseUnlessTerminated(kEndless, terminate.readFd));
  EXPECT_TRUE(TerminateAsked(terminate.readFd));  // and it stays so

  // A line with no room: a pipe nobody reads, filled up.
  const Pipe line;
  const std::string block(4096, 'x');
  while (write(line.writeFd, block.data(), block.size()) > 0) {
  }
  EXPECT_EQ(WriteWithin(line.writeFd, "K1\r", kEndless, terminate.readFd),
            WriteResult::kTerminated);
  EXPECT_EQ(WriteWithin(line.writeFd, "K1\r", 1, -1), WriteResult::kNoRoom);
}

}  // namespace
}  // namespace glzp::platform::posix
