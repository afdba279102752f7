// A drill on the console's colours as the terminal receives them: with NO_COLOR set it
// writes no colour at all from start to end, yet the highlights still come out as
// reverse video and underlining; without it the same terminal gets its colours.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "tests/drill/SimConsole.h"

namespace glzp::drill {
namespace {

// The parameters of every SGR sequence (ESC [ ... m) in the output, an empty one as 0.
std::set<int> GraphicParameters(std::string_view output) {
  std::set<int> parameters;
  for (std::size_t at = output.find("\x1b["); at != std::string_view::npos;
       at = output.find("\x1b[", at + 2)) {
    std::size_t end = at + 2;
    while (end < output.size() &&
           (std::isdigit(static_cast<unsigned char>(output[end])) != 0 || output[end] == ';')) {
      ++end;
    }
    if (end >= output.size() || output[end] != 'm') continue;
    std::string_view list = output.substr(at + 2, end - at - 2);
    for (;;) {
      const std::size_t semicolon = list.find(';');
      parameters.insert(std::atoi(std::string(list.substr(0, semicolon)).c_str()));
      if (semicolon == std::string_view::npos) break;
      list.remove_prefix(semicolon + 1);
    }
  }
  return parameters;
}

// Foregrounds 30..39, backgrounds 40..49, the bright ones 90..97 and 100..107.
bool AnyColour(const std::set<int>& parameters) {
  for (const int p : parameters) {
    if ((p >= 30 && p <= 49) || (p >= 90 && p <= 97) || (p >= 100 && p <= 107)) return true;
  }
  return false;
}

constexpr int kUnderline = 4;
constexpr int kReverse = 7;

struct ColourCase {
  const char* name;
  const char* setting;  // empty: NO_COLOR not set
  bool colour;
};

class NoColourDrill : public SimConsole, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(NoColourDrill, ColoursOnlyWhereNoColourIsUnsetOrEmpty) {
  ConsoleOptions options;
  if (*GetParam().setting != '\0') options.environment.emplace_back(GetParam().setting);
  Start(options);
  EXPECT_TRUE(WaitForPolls(2));
  ASSERT_EQ(kill(console->Pid(), SIGTERM), 0);
  ExpectOrderlyEnd(GetParam().name);

  const std::set<int> parameters = GraphicParameters(console->Output());
  EXPECT_EQ(AnyColour(parameters), GetParam().colour);
  if (!GetParam().colour) {
    // The address cells on cyan and the departure times on green at the start.
    EXPECT_TRUE(parameters.contains(kReverse));
    EXPECT_TRUE(parameters.contains(kUnderline));
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, NoColourDrill,
                         ::testing::Values(ColourCase{"Set", "NO_COLOR=1", false},
                                           ColourCase{"Empty", "NO_COLOR=", true},
                                           ColourCase{"Unset", "", true}),
                         [](const ::testing::TestParamInfo<ColourCase>& c) {
                           return std::string(c.param.name);
                         });

}  // namespace
}  // namespace glzp::drill
