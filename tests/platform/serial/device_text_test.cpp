#include "platform/serial/DeviceText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glzp::platform {
namespace {

TEST(DeviceText, ConsoleTextNamesCom1At9600N81) {
  const auto settings = ParseDeviceText("COM1:9600,N,8,1,BIN,,,,,,RB1024");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->port, 1);
  EXPECT_EQ(settings->baud, 9600);
  EXPECT_EQ(settings->parity, 'N');
  EXPECT_EQ(settings->dataBits, 8);
  EXPECT_EQ(settings->stopBits, 1);
}

TEST(DeviceText, SpeedAndFrameInEitherCase) {
  const auto settings = ParseDeviceText("com2:19200,e,7,2,bin,RB1024,TB64,LF");
  ASSERT_TRUE(settings);
  EXPECT_EQ(*settings, (DeviceSettings{2, 19200, 'E', 7, 2}));
}

// Well-formed options, before or behind the first empty field, change no setting: the
// receive queue stays at its 512 characters (ReceiveQueue.h) whatever RB says.
TEST(DeviceText, OptionsChangeNoSetting) {
  const DeviceSettings plain{1, 9600, 'N', 8, 1};
  const char* const cases[] = {
      "COM1:9600,N,8,1",
      "COM1:9600,N,8,1,BIN,,,,,,RB1024",
      "COM1:9600,N,8,1,BIN,RB1024,TB64,LF",
      "COM1:9600,N,8,1,BIN,ASC",
  };
  for (const char* text : cases) {
    const auto settings = ParseDeviceText(text);
    ASSERT_TRUE(settings) << text;
    EXPECT_EQ(*settings, plain) << text;
  }
}

TEST(DeviceText, RefusesTextsThatNameNoUsablePort) {
  const char* const cases[] = {
      "",
      "COM1",             // no settings
      "LPT1:9600,N,8,1",  // not a COM port
      "COM:9600,N,8,1",   // no number
      "COMx:9600,N,8,1",  // not a number
      "COM99999999999:9600,N,8,1",
      "COM1:9600",      // no frame
      "COM1:9600,N,8",  // stop bits missing
      "COM1:,N,8,1",    // speed missing
      "COM1:0,N,8,1",   // no speed
      "COM1:96k,N,8,1",
      "COM1:9600,X,8,1",  // unknown parity
      "COM1:9600,NN,8,1",
      "COM1:9600,N,9,1",  // data bits 5..8
      "COM1:9600,N,4,1",
      "COM1:9600,N,8,3",     // stop bits 1 or 2
      "COM1:9600,N,8,1,RB",  // a size option without its size
      "COM1:9600,N,8,1,RB0",
      "COM1:9600,N,8,1,TBxy",
  };
  for (const char* text : cases) EXPECT_FALSE(ParseDeviceText(text)) << '"' << text << '"';
  // The refusal names the text, as the link reports it.
  EXPECT_EQ(ParseDeviceText("LPT1:9600,N,8,1").Failure().Text(" "),
            "LPT1:9600,N,8,1 not a device text");
}

TEST(DeviceText, AMalformedOptionBehindTheEmptyFieldIsNeverRead) {
  EXPECT_TRUE(ParseDeviceText("COM1:9600,N,8,1,BIN,,RB"));
}

}  // namespace
}  // namespace glzp::platform
