#include "platform/broker/Backoff.h"

#include <gtest/gtest.h>

#include <vector>

namespace glzp::platform::broker {
namespace {

TEST(Backoff, DoublesFromOneSecondToThirtyAndStartsOverAfterASession) {
  Backoff backoff;
  std::vector<Millis> delays;
  delays.reserve(8);
  for (int i = 0; i < 8; ++i) delays.push_back(backoff.Failed());
  EXPECT_EQ(delays,
            (std::vector<Millis>{1'000, 2'000, 4'000, 8'000, 16'000, 30'000, 30'000, 30'000}));
  backoff.Succeeded();
  EXPECT_EQ(backoff.Failed(), 1'000);
  EXPECT_EQ(backoff.Failed(), 2'000);
}

}  // namespace
}  // namespace glzp::platform::broker
