#include "platform/serial/DeviceText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glzp::platform {
namespace {

TEST(DeviceText, ConsoleTextNamesCom1At9600N81Binary) {
  const auto settings = ParseDeviceText("COM1:9600,N,8,1,BIN,,,,,,RB1024");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->port, 1);
  EXPECT_EQ(settings->baud, 9600);
  EXPECT_EQ(settings->parity, 'N');
  EXPECT_EQ(settings->dataBits, 8);
  EXPECT_EQ(settings->stopBits, 1);
  EXPECT_TRUE(settings->binary);
  // The empty fields end the option list: RB1024 is never read.
  EXPECT_EQ(settings->options, std::vector<std::string>{"BIN"});
  EXPECT_EQ(settings->receiveQueueSize, 512U);
}

TEST(DeviceText, OptionsBeforeTheFirstEmptyFieldTakeEffect) {
  const auto settings = ParseDeviceText("com2:19200,e,7,2,bin,RB1024,TB64,LF");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->port, 2);
  EXPECT_EQ(settings->baud, 19200);
  EXPECT_EQ(settings->parity, 'E');
  EXPECT_EQ(settings->dataBits, 7);
  EXPECT_EQ(settings->stopBits, 2);
  EXPECT_TRUE(settings->binary);
  EXPECT_EQ(settings->receiveQueueSize, 1024U);
  EXPECT_EQ(settings->transmitQueueSize, 64U);
  EXPECT_EQ(settings->options, (std::vector<std::string>{"BIN", "RB1024", "TB64", "LF"}));
}

TEST(DeviceText, AscAfterBinTurnsBinaryOff) {
  const auto settings = ParseDeviceText("COM1:9600,N,8,1,BIN,ASC");
  ASSERT_TRUE(settings);
  EXPECT_FALSE(settings->binary);
}

TEST(DeviceText, RefusesTextsThatNameNoUsablePort) {
  const char* const cases[] = {
      "",
      "COM1",             // no settings
      "LPT1:9600,N,8,1",  // not a COM port
      "COM:9600,N,8,1",   // no number
      "COMx:9600,N,8,1",  // not a number
      "COM99999999999:9600,N,8,1",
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
}

TEST(DeviceText, AMalformedOptionBehindTheEmptyFieldIsNeverRead) {
  EXPECT_TRUE(ParseDeviceText("COM1:9600,N,8,1,BIN,,RB"));
}

}  // namespace
}  // namespace glzp::platform
