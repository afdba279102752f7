// The check on COM1's device before the screen starts: what exists but can be no
// serial port is refused with one line; what is not there yet, a terminal device, or a
// network name passes.
#include "platform/serial/posix/DeviceCheck.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/network/NetworkName.h"
#include "tests/support/TempTree.h"

namespace glzp::platform::posix {
namespace {

TEST(DeviceCheck, RefusesWhatExistsButIsNoTerminalDevice) {
  const tests::TempTree tree;
  struct Case {
    std::string path;
    const char* kind;
  };
  const Case cases[] = {
      {tree.File("plain", "text"), "a regular file"},
      {tree.Folder("folder"), "a directory"},
      {tree.Fifo("fifo"), "a FIFO"},
      {tree.Link("link-to-file", "plain"), "a regular file"},  // links are followed
      {"/dev/null", "a mem device"},                           // sysfs: class mem
  };
  for (const Case& c : cases) {
    const Outcome checked = CheckDevicePath(c.path);
    ASSERT_FALSE(checked.Ok()) << c.path;
    const std::string problem = checked.Text();
    EXPECT_EQ(problem, "'" + c.path + "' is " + c.kind + ", not a terminal device");
    EXPECT_EQ(problem.find('\n'), std::string::npos);
  }
}

TEST(DeviceCheck, PassesDevicesMissingPathsAndNetworkNames) {
  const tests::TempTree tree;
  const std::string passing[] = {
      "/dev/tty",                              // a terminal device
      tree.Path("not-yet").string(),           // an adapter not plugged in yet
      tree.Link("dangling", "gone").string(),  // a by-id link of an unplugged adapter
      "tcp://localhost:2000",                  // never looked up as a path
      "rfc2217://[::1]:7000",                  // nor an address
      "tcp:" + tree.File("x").string(),        // a path with a colon is a path
  };
  for (const std::string& path : passing) EXPECT_TRUE(CheckDevicePath(path).Ok()) << path;
}

TEST(DeviceCheck, RefusesMalformedNetworkNames) {
  const std::string refused[] = {
      "tcp://host",            // no port
      "tcp://host:0",          // port 0
      "rfc2217://host:70000",  // port too high
      "serial://host:1",       // an unknown scheme
      "tcp://[::1:80",         // a bracket not closed
  };
  for (const std::string& name : refused) {
    const Outcome checked = CheckDevicePath(name);
    ASSERT_FALSE(checked.Ok()) << name;
    const std::string problem = checked.Text();
    EXPECT_EQ(problem.rfind(name + ": ", 0), 0U) << problem;
    EXPECT_EQ(problem.find('\n'), std::string::npos);
  }
}

TEST(DeviceCheck, NetworkNamesHaveAScheme) {
  EXPECT_TRUE(IsNetworkName("tcp://host:1"));
  EXPECT_TRUE(IsNetworkName("rfc2217://host:1"));
  EXPECT_FALSE(IsNetworkName("/dev/ttyUSB0"));
  EXPECT_FALSE(IsNetworkName("tcp:/host"));
}

}  // namespace
}  // namespace glzp::platform::posix
