// The decimal conversion shared by the field editor and the status parser.
#include "model/DecimalConversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace glzp::model {
namespace {

TEST(DecimalConversionTest, TextToNearestInt16) {
  struct Case {
    std::string text;
    std::int16_t value;
  };
  const Case cases[] = {
      {"", 0},
      {"0", 0},
      {"12", 12},
      {"007", 7},
      {" 1 2", 12},  // blanks skipped wherever they stand
      {"7 ", 7},     // a two-digit field holding 7 and a blank
      {"1 . 5", 2},
      {"12:30", 12},  // stops at the time separator
      {":5", 0},
      {"abc", 0},
      {"1a2", 1},
      {"-5", 0},
      {".", 0},
      {".7", 1},
      {".5", 0},
      {"0.5", 0},  // halves go to the even neighbour
      {"1.5", 2},
      {"2.5", 2},
      {"3.5", 4},
      {"2.50000", 2},
      {"2.500001", 3},  // just above the half
      {"2.4999999", 2},
      {"2.6", 3},
      {"1.2.3", 1},  // a second point ends the number
      {"9.99", 10},
      {"32767", 32767},
      {"32766.5", 32766},
      {"32767.4", 32767},
      {"32767.5", 32767},  // clamped
      {"32768", 32767},
      {"99999", 32767},
      {std::string(300, '9'), 32767},
      {std::string(300, '0') + "42", 42},
      {"1" + std::string(300, '0'), 32767},
      {"3." + std::string(300, '0') + "1", 3},
      {"4.5" + std::string(300, '0') + "1", 5},
  };
  for (const Case& c : cases) EXPECT_EQ(DecimalToInt16(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
}  // namespace glzp::model
