// Name lookup for network lines: numeric addresses at once, host names on the side with
// a wait the caller bounds.
#include "platform/network/posix/AddressLookup.h"

#include <netinet/in.h>

#include <gtest/gtest.h>

#include <cstring>

namespace glzp::platform::posix {
namespace {

// The port is stored in network byte order. The bytes are copied into the family's own struct
// rather than read through a cast pointer; a family other than AF_INET is read as IPv6.
int PortOf(const SocketAddress& a) {
  if (a.address.ss_family == AF_INET) {
    sockaddr_in in{};
    std::memcpy(&in, &a.address, sizeof in);
    return ntohs(in.sin_port);
  }
  sockaddr_in6 in6{};
  std::memcpy(&in6, &a.address, sizeof in6);
  return ntohs(in6.sin6_port);
}

TEST(AddressLookup, NumericAddressesAreReadAtOnceAndNamesAreNot) {
  struct Case {
    const char* host;
    int family;  // 0: not numeric
  };
  const Case cases[] = {
      {"127.0.0.1", AF_INET}, {"::1", AF_INET6}, {"localhost", 0}, {"layout-pi", 0}};
  for (const Case& c : cases) {
    const auto found = NumericAddresses(c.host, 7000);
    // Family 0 expects no result at all, so the names leave the loop at the next line.
    ASSERT_EQ(found.has_value(), c.family != 0) << c.host;
    if (!found) continue;
    ASSERT_EQ(found->size(), 1U) << c.host;
    EXPECT_EQ(found->front().address.ss_family, c.family) << c.host;
    EXPECT_EQ(PortOf(found->front()), 7000) << c.host;
  }
}

TEST(AddressLookup, ANameIsLookedUpOnTheSide) {
  AddressLookup lookup;
  // Take must give nothing here and again at the end, after the result has been handed over; an
  // empty list would be a different answer.
  EXPECT_FALSE(lookup.Take());  // nothing started
  lookup.Start("localhost", 2217);
  ASSERT_TRUE(lookup.WaitFor(5'000));
  const auto found = lookup.Take();
  ASSERT_TRUE(found);
  ASSERT_FALSE(found->empty());
  EXPECT_EQ(PortOf(found->front()), 2217);
  EXPECT_FALSE(lookup.Take());  // taken once
}

TEST(AddressLookup, ANumericHostIsDoneWithoutWaiting) {
  AddressLookup lookup;
  lookup.Start("127.0.0.1", 1);
  // With no time to wait, this passes only if Start already has the result of a numeric host.
  EXPECT_TRUE(lookup.WaitFor(0));
  const auto found = lookup.Take();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->size(), 1U);
}

}  // namespace
}  // namespace glzp::platform::posix
