#include "platform/broker/BrokerUrl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glzp::platform::broker {
namespace {

TEST(BrokerUrl, ReadsTheAddressAndTheLayout) {
  struct Case {
    const char* text;
    bool device;
    bool tls;
    const char* user;
    const char* host;
    int port;
    const char* layout;
  };
  const std::vector<Case> cases = {
      {"mqtt://localhost", false, false, "", "localhost", 1883, ""},
      {"mqtts://broker.club.example", false, true, "", "broker.club.example", 8883, ""},
      {"mqtt://glzpd@127.0.0.1:1884", false, false, "glzpd", "127.0.0.1", 1884, ""},
      {"MQTTS://anna.m@[::1]:9000", false, true, "anna.m", "::1", 9000, ""},
      {"mqtt://[fe80::1%eth0]", false, false, "", "fe80::1%eth0", 1883, ""},
      {"mqtt://operator1@pi:1883/club-layout_2", true, false, "operator1", "pi", 1883,
       "club-layout_2"},
      {"mqtts://pi/layout", true, true, "", "pi", 8883, "layout"},
  };
  for (const Case& c : cases) {
    const Result<BrokerUrl> parsed = c.device ? ParseDeviceUrl(c.text) : ParseBrokerUrl(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.Failure().Text();
    EXPECT_TRUE(IsBrokerUrl(c.text)) << c.text;
    EXPECT_EQ(parsed->tls, c.tls) << c.text;
    EXPECT_EQ(parsed->user, c.user) << c.text;
    EXPECT_EQ(parsed->host, c.host) << c.text;
    EXPECT_EQ(parsed->port, c.port) << c.text;
    EXPECT_EQ(parsed->layout, c.layout) << c.text;
  }
}

TEST(BrokerUrl, RefusesWithTheReason) {
  struct Case {
    std::string text;
    bool device;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"tcp://host:1883", false, "begins with mqtt:// or mqtts://"},
      {"mqtt://", false, "no host name"},
      {"mqtt://:1883", false, "no host name"},
      {"mqtt://host:", false, "the port is a number from 1 to 65535"},
      {"mqtt://host:0", false, "the port is a number from 1 to 65535"},
      {"mqtt://host:65536", false, "the port is a number from 1 to 65535"},
      {"mqtt://host:18x3", false, "the port is a number from 1 to 65535"},
      {"mqtt://ho_st", false, "not a host name"},
      {"mqtt://[::1", false, "without its ]"},
      {"mqtt://[::g]", false, "not an IPv6 address"},
      {"mqtt://@host", false, "no user name before the @"},
      {"mqtt://a+b@host", false, "a user name holds only"},
      {"mqtt://" + std::string(65, 'u') + "@host", false, "user name is longer than 64"},
      {"mqtt://host/layout", false, "ends after the host and port"},
      {"mqtt://host", true, "the layout name is missing"},
      {"mqtt://host/", true, "the layout name is missing"},
      {"mqtt://host/a+b", true, "may not hold + or #"},
      {"mqtt://host/#", true, "may not hold + or #"},
      {"mqtt://host/a/b", true, "one topic level: no /"},
      {"mqtt://host/a b", true, "holds only letters, digits"},
      {"mqtt://host/lay\x01out", true, "control character"},
      {std::string("mqtt://host/lay") + '\0' + "out", true, "control character"},
      {"mqtt://host/" + std::string(65, 'x'), true, "longer than 64 characters"},
      {"mqtt://host/" + std::string(600, 'x'), true, "longer than 512 characters"},
  };
  for (const Case& c : cases) {
    const Result<BrokerUrl> parsed = c.device ? ParseDeviceUrl(c.text) : ParseBrokerUrl(c.text);
    EXPECT_FALSE(parsed) << c.text;
    const std::string refusal = parsed.Failure().Text();
    EXPECT_NE(refusal.find(c.reason), std::string::npos) << c.text << ": " << refusal;
  }
}

TEST(BrokerUrl, APasswordIsRefusedWithoutRepeatingIt) {
  for (const char* text : {"mqtt://operator1:s3cret@host/layout", "mqtts://:s3cret@host",
                           "mqtt://op:s3cret@host:1883"}) {
    const Result<BrokerUrl> parsed = ParseDeviceUrl(text);
    EXPECT_FALSE(parsed) << text;
    const std::string refusal = parsed.Failure().Text();
    EXPECT_NE(refusal.find("the password comes from a file or the environment"), std::string::npos)
        << refusal;
    EXPECT_EQ(refusal.find("s3cret"), std::string::npos) << refusal;
  }
  // Wrong in another way as well (the scheme mistyped, too long, a bad port): the address
  // is still never repeated.
  for (const std::string& text : {std::string("mqtt:/op:s3cret@host/layout"),
                                  "mqtt://op:s3cret@host/" + std::string(600, 'x'),
                                  std::string("mqtt://op:s3cret@host:99999/layout")}) {
    const Result<BrokerUrl> parsed = ParseDeviceUrl(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.Failure().Text().find("s3cret"), std::string::npos) << parsed.Failure().Text();
  }
}

TEST(BrokerUrl, OnlyMqttSchemesAreBrokerUrls) {
  EXPECT_FALSE(IsBrokerUrl("/dev/ttyS0"));
  EXPECT_FALSE(IsBrokerUrl("tcp://host:2000"));
  EXPECT_FALSE(IsBrokerUrl("mqtt:/host"));
}

}  // namespace
}  // namespace glzp::platform::broker
