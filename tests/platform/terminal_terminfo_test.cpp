// The terminal description's parameters: what tiparm makes of a string is
// kept for the next use of the same string and parameters, except for a
// string that carries variables from one use to the next.
#include <gtest/gtest.h>

#include <string>

#include "platform/terminal_parts.h"

namespace quiln::platform::terminal_detail {
namespace {

TEST(WithParameters, KeptResultsMatchAFreshInterpretation) {
  ASSERT_TRUE(LoadTerminalDescription("xterm-256color")) << "terminfo for xterm-256color";
  const std::string setaf = Capability("setaf");
  const std::string cup = Capability("cup");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(WithParameters(setaf, 1), "\033[31m");
    EXPECT_EQ(WithParameters(setaf, 9), "\033[91m");
    EXPECT_EQ(WithParameters(setaf, 200), "\033[38;5;200m");
    EXPECT_EQ(WithParameters(cup, 4, 9), "\033[5;10H");
    EXPECT_EQ(WithParameters(cup, 9, 4), "\033[10;5H");
  }
  EXPECT_EQ(WithParameters("", 1), "");
  // Far more uses than are kept: the oldest go, the answers stay right.
  for (int row = 0; row < 100; ++row) {
    for (int col = 0; col < 100; ++col) {
      ASSERT_EQ(WithParameters(cup, row, col),
                "\033[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H");
    }
  }
}

TEST(WithParameters, AStringWithStoredVariablesIsInterpretedEachTime) {
  ASSERT_TRUE(LoadTerminalDescription("xterm-256color")) << "terminfo for xterm-256color";
  // Prints what the last use stored in A, then stores its own parameter.
  const std::string remembers = "%gA%d%p1%PA";
  WithParameters(remembers, 5);
  EXPECT_EQ(WithParameters(remembers, 7), "5");
  EXPECT_EQ(WithParameters(remembers, 5), "7");
  EXPECT_EQ(WithParameters(remembers, 5), "5");
}

}  // namespace
}  // namespace quiln::platform::terminal_detail
