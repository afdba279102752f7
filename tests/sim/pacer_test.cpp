/*
 * Checks how fast Pacer releases queued characters, with the time passed in as milliseconds so
 * that no test has to wait. TakeDue removes what it returns, so each size counts only what came
 * due since the call before.
 */
#include "sim/Pacer.h"

#include <gtest/gtest.h>

#include <string>

namespace glzp::sim {
namespace {

TEST(Pacer, LetsOutNineHundredSixtyCharactersASecond) {
  Pacer pacer;
  pacer.Queue(std::string(960, 'x'), 0);
  EXPECT_EQ(pacer.TakeDue(0).size(), 0U);
  EXPECT_EQ(pacer.TakeDue(500).size(), 480U);
  // 999 ms x 0.96 gives 959 whole characters; 480 are already taken, leaving 479.
  EXPECT_EQ(pacer.TakeDue(999).size(), 479U);
  EXPECT_EQ(pacer.TakeDue(1000).size(), 1U);
  EXPECT_FALSE(pacer.Pending());
}

TEST(Pacer, KeepsOrderAndSendsOnAfterWhatIsStillWaiting) {
  Pacer pacer;
  pacer.Queue(std::string(96, 'a'), 0);
  pacer.Queue(std::string(96, 'b'), 50);  // the line is still busy with the a's
  EXPECT_EQ(pacer.TakeDue(100), std::string(96, 'a'));
  // The b's start at 100 ms, when the a's end, so 99 ms let out 95.
  EXPECT_EQ(pacer.TakeDue(199).size(), 95U);
  EXPECT_EQ(pacer.TakeDue(200), "b");
}

TEST(Pacer, AnIdleLineStartsAfreshAndDeliversAFewCharactersAtATime) {
  Pacer pacer;
  pacer.Queue("xy", 0);
  ASSERT_EQ(pacer.TakeDue(10), "xy");
  pacer.Queue(std::string(20, 'z'), 500);
  EXPECT_EQ(pacer.NextDelivery(), 500 + 9);  // 8 characters of 1.04 ms, rounded up
  EXPECT_EQ(pacer.TakeDue(pacer.NextDelivery()).size(), Pacer::kDelivery);
  pacer.Clear();
  EXPECT_FALSE(pacer.Pending());
}

}  // namespace
}  // namespace glzp::sim
