// The device list on a fake /dev and /sys tree: stable names with their devices, stale
// links left out, the tty devices in number order with their drivers, placeholder
// ttyS ports without a UART left out, and nothing at all.
#include "platform/serial/posix/SerialDeviceList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TempTree.h"

namespace glzp::platform::posix {
namespace {

struct SerialDeviceListTest : ::testing::Test {
  // A tty in the fake sysfs whose hardware has the driver (empty: none known).
  void SysTty(const std::string& name, const std::string& driver) const {
    const std::string device = "sys/devices/" + name + "-hw";
    tree.Folder(device);
    tree.Link("sys/class/tty/" + name + "/device", "../../../devices/" + name + "-hw");
    if (!driver.empty()) tree.Link(device + "/driver", "../../bus/usb/drivers/" + driver);
  }
  std::vector<std::string> List() const {
    return ListSerialDevices(tree.Path("dev"), tree.Path("sys"));
  }
  std::string Dev(const std::string& name) const { return tree.Path("dev/" + name).string(); }

  tests::TempTree tree;
};

TEST_F(SerialDeviceListTest, NothingWhenThereAreNoDevices) {
  EXPECT_TRUE(List().empty());  // neither tree exists
  tree.Folder("dev/serial/by-id");
  tree.File("dev/tty");
  tree.File("dev/tty1");
  tree.File("dev/ttyUSB");    // no number
  tree.File("dev/ttyUSBx1");  // not a number
  tree.Folder("sys/class/tty");
  EXPECT_TRUE(List().empty());
}

TEST_F(SerialDeviceListTest, StableNamesFirstThenTheDevicesInNumberOrder) {
  for (const char* name : {"ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0", "ttyS1"}) {
    tree.File(std::string("dev/") + name);
  }
  tree.Link("dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0", "../../ttyUSB2");
  tree.Link("dev/serial/by-id/usb-Arduino_Uno_75-if00", "../../ttyACM0");
  tree.Link("dev/serial/by-id/usb-Gone_Adapter-if00-port0", "../../ttyUSB7");  // stale
  tree.Link("dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", "../../ttyUSB2");
  SysTty("ttyUSB2", "ftdi_sio");
  SysTty("ttyACM0", "cdc_acm");
  SysTty("ttyUSB10", "");  // no driver known
  SysTty("ttyS0", "serial");
  SysTty("ttyS1", "serial");
  tree.File("sys/class/tty/ttyS0/type", "4\n");  // a 16550A
  tree.File("sys/class/tty/ttyS1/type", "0\n");  // no UART behind it

  const std::vector<std::string> expected = {
      Dev("serial/by-id/usb-Arduino_Uno_75-if00") + " -> " + Dev("ttyACM0"),
      Dev("serial/by-id/usb-FTDI_FT232R_A1-if00-port0") + " -> " + Dev("ttyUSB2"),
      Dev("serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0") + " -> " + Dev("ttyUSB2"),
      Dev("ttyS0") + "  serial",
      Dev("ttyUSB2") + "  ftdi_sio",
      Dev("ttyUSB10"),
      Dev("ttyACM0") + "  cdc_acm",
  };
  EXPECT_EQ(List(), expected);
}

TEST_F(SerialDeviceListTest, LooksPastTheSerialCoresOwnDevicesForTheDriver) {
  // Newer kernels: ttyS0 -> port device (driver "port") below a controller device
  // (driver "ctrl"), both on bus serial-base, below the hardware.
  tree.File("dev/ttyS0");
  const std::string hw = "sys/devices/pnp0/00:00";
  tree.Link(hw + "/driver", "../../../bus/pnp/drivers/serial");
  tree.Link(hw + "/00:00:0/driver", "../../../../bus/serial-base/drivers/ctrl");
  tree.Link(hw + "/00:00:0/00:00:0.0/driver", "../../../../../bus/serial-base/drivers/port");
  tree.Link("sys/class/tty/ttyS0/device", "../../../devices/pnp0/00:00/00:00:0/00:00:0.0");
  EXPECT_EQ(List(), std::vector<std::string>{Dev("ttyS0") + "  serial"});
}

}  // namespace
}  // namespace glzp::platform::posix
