/*
 * Runs tables of device strings through ParseNetworkName and IsNetworkName, putting the string
 * into each failure message so that a failing row names itself. IsNetworkName only tells a name
 * with a scheme from a path; ParseNetworkName then refuses an unknown scheme or a malformed host
 * or port, with a reason.
 */
#include "platform/network/NetworkName.h"

#include <gtest/gtest.h>

#include <vector>

namespace glzp::platform {
namespace {

TEST(NetworkName, ReadsSchemeHostAndPort) {
  struct Case {
    const char* device;
    NetworkScheme scheme;
    const char* host;
    int port;
  };
  // The brackets come off an IPv6 host but its zone (%eth0) stays, and the port is read as decimal
  // despite leading zeros: 00080 gives 80.
  const std::vector<Case> cases = {
      {"tcp://127.0.0.1:2000", NetworkScheme::kRawTcp, "127.0.0.1", 2000},
      {"rfc2217://layout-pi.local:7000", NetworkScheme::kRfc2217, "layout-pi.local", 7000},
      {"RFC2217://host:1", NetworkScheme::kRfc2217, "host", 1},
      {"tcp://[::1]:65535", NetworkScheme::kRawTcp, "::1", 65535},
      {"tcp://[fe80::1%eth0]:23", NetworkScheme::kRawTcp, "fe80::1%eth0", 23},
      {"tcp://[2001:db8::17]:00080", NetworkScheme::kRawTcp, "2001:db8::17", 80},
  };
  for (const Case& c : cases) {
    const Result<NetworkName> parsed = ParseNetworkName(c.device);
    // ASSERT, not EXPECT: the lines below reach through parsed, which needs a successful result.
    ASSERT_TRUE(parsed) << c.device << ": " << parsed.Failure().Text();
    EXPECT_EQ(parsed->scheme, c.scheme) << c.device;
    EXPECT_EQ(parsed->host, c.host) << c.device;
    EXPECT_EQ(parsed->port, c.port) << c.device;
  }
}

TEST(NetworkName, RefusesMalformedNamesWithAReason) {
  struct Case {
    const char* device;
    const char* reason;
  };
  // Each reason is a fragment to be found in the message. 65536 fails on range, while the six
  // digits of 123456 are already refused as not a number.
  const std::vector<Case> cases = {
      {"tcp://host", "no port"},
      {"tcp://host:", "not a number"},
      {"tcp://host:0", "1..65535"},
      {"tcp://host:65536", "1..65535"},
      {"tcp://host:123456", "not a number"},
      {"tcp://host:-1", "not a number"},
      {"tcp://host:80/path", "not a number"},
      {"tcp://:80", "no usable host"},
      {"tcp://ho st:80", "no usable host"},
      {"telnet://host:23", "unknown scheme"},
      {"rfc2217x://host:23", "unknown scheme"},
      {"tcp://::1:80", "brackets"},
      {"tcp://[::1:80", "unclosed"},
      {"tcp://[::1]80", "no port"},
      {"tcp://[::1]", "no port"},
      {"tcp://[]:80", "not an IPv6"},
      {"tcp://[127.0.0.1]:80", "not an IPv6"},
      {"tcp://[::g]:80", "not an IPv6"},
  };
  for (const Case& c : cases) {
    const Result<NetworkName> parsed = ParseNetworkName(c.device);
    EXPECT_FALSE(parsed) << c.device;
    const std::string error = parsed.Failure().Text();
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.device << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.device;
    // rfind from position 0 can match only at the start, so this is a prefix test: the message
    // opens with the device string itself.
    EXPECT_EQ(error.rfind(std::string(c.device) + ": ", 0), 0U) << error;
  }
}

TEST(NetworkName, OnlySchemeNamesAreNetworkNames) {
  struct Case {
    const char* device;
    bool network;
  };
  // Nothing before "://", or a slash there as in "./odd", leaves the string a path.
  const std::vector<Case> cases = {
      {"/dev/ttyUSB0", false}, {"ttyS0", false},        {"./odd://name", false},
      {"://host:1", false},    {"tcp://host:1", true},  {"rfc2217://h:1", true},
      {"ftp://host:1", true},  {"/tmp/a b://c", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsNetworkName(c.device), c.network) << c.device;
}

}  // namespace
}  // namespace glzp::platform
