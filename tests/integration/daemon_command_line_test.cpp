// The real glzpd's start: what ends it at once, with which status and one line on
// stderr, and that nothing reaches the line when it cannot start.
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/posix/PosixClock.h"
#include "tests/integration/DaemonProcess.h"
#include "tests/support/SimProcess.h"

namespace glzp::integration {
namespace {

constexpr platform::Millis kPatience = 15'000;

void WriteFile(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream(path) << text;
  chmod(path.c_str(), mode);
}

TEST(DaemonCommandLine, WhatEndsItAtOnce) {
  SimProcess sim{{"--keep"}};
  ASSERT_TRUE(sim.Started());
  struct Case {
    std::vector<std::string> args;  // "@" stands for the process's own folder
    int status;
    std::string says;  // part of the output
  };
  const std::string& device = sim.Device();
  const Case cases[] = {
      {{"--help"}, 0, "usage: glzpd"},
      {{"--version"}, 0, "glzpd"},
      {{"--colour"}, 2, "colour"},
      {{"--device", "/dev/null"}, 2, "not a terminal device"},
      {{"--device", device, "--password-file", "@/open"}, 2, "open to group or others"},
      {{"--device", device, "--password-file", "@/closed"}, 2, "needs a user name"},
      {{"--device", device, "--trace", "@/no/such/folder/trace"}, 2, "cannot open the trace"},
      {{"--device", device, "--config", "@/missing.toml"}, 2, "No such file or directory"},
      {{"--device", device, "--broker", "mqtt://127.0.0.1:1", "--ca-file", "@/ca.crt"},
       2,
       "--ca-file is for an mqtts:// broker"},
      // The broker's settings are refused before the line is opened.
      {{"--device", device, "--broker", "mqtts://glzpd@127.0.0.1:1", "--ca-file", "@/no-ca.crt"},
       1,
       "CA file"},
  };
  for (const Case& c : cases) {
    DaemonProcess daemon(device, 1, "it");
    WriteFile(daemon.Directory() + "/open", "secret\n", 0644);
    WriteFile(daemon.Directory() + "/closed", "secret\n", 0600);
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
      if (arg.starts_with("@")) arg = daemon.Directory() + arg.substr(1);
    }
    ASSERT_TRUE(daemon.StartWith(args));
    const std::optional<int> status = daemon.WaitForExit(kPatience);
    const std::string what = args.back();
    ASSERT_TRUE(status) << what << ": " << daemon.Log();
    EXPECT_TRUE(WIFEXITED(*status)) << what;
    EXPECT_EQ(WEXITSTATUS(*status), c.status) << what << ": " << daemon.Log();
    const std::string log = daemon.Log();
    EXPECT_NE(log.find(c.says), std::string::npos) << what << ": " << log;
    if (c.status == 2) {
      EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << what << ": " << log;
    }
  }
  // One that does start marks the record: nothing came before its K0.
  DaemonProcess marker(device, 1, "it");
  ASSERT_TRUE(marker.StartWith({"--device", device, "--broker", "mqtt://127.0.0.1:1"}));
  const platform::posix::PosixClock clock;
  const platform::Millis deadline = clock.Now() + kPatience;
  while (Count(sim.ReceivedText(), "K0\r") == 0 && clock.Now() < deadline) {
    poll(nullptr, 0, 50);  // the record is written as the simulator gets round to it
  }
  const std::string received = sim.ReceivedText();
  EXPECT_TRUE(received.starts_with("K0\r")) << received;
  EXPECT_EQ(Count(received, "K0\r"), 1) << received;
}

}  // namespace
}  // namespace glzp::integration
