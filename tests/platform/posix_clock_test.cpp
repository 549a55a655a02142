// The POSIX clock: tick conversions both ways, the day's tick range, and a
// timed wait that really reaches its tick.
#include "platform/posix_clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace quiln::platform {
namespace {

using namespace std::chrono_literals;

TEST(PosixClock, ConversionsRoundTrip) {
  EXPECT_EQ(TicksIn(1s), 18u);
  EXPECT_EQ(TicksIn(3600s), 65543u);  // a little over the 16-bit word per hour
  EXPECT_EQ(TicksIn(-5ns), 0u);
  for (std::uint64_t n : {1ull, 2ull, 18ull, 1573040ull, 0xFFFF'FFFFull}) {
    EXPECT_EQ(TicksIn(SpanOf(n)), n);
    EXPECT_EQ(TicksIn(SpanOf(n) - 1ns), n - 1);
  }
}

TEST(PosixClock, TicksSinceMidnightStayInOneDay) {
  PosixClock clock;
  EXPECT_LE(clock.ticks_since_midnight(), TicksIn(24h));
  const LocalDate today = clock.today();
  EXPECT_GE(today.year, 2000);
  EXPECT_TRUE(today.month >= 1 && today.month <= 12);
  EXPECT_TRUE(today.day >= 1 && today.day <= 31);
}

TEST(PosixClock, SleepUntilReachesTheTick) {
  PosixClock clock;
  const std::uint32_t target = clock.ticks() + 2;
  clock.sleep_until(target);
  EXPECT_GE(clock.ticks(), target);
  // A tick already passed returns at once, also across the counter's wrap.
  clock.sleep_until(0);
  clock.sleep_until(clock.ticks() - 1);
}

}  // namespace
}  // namespace quiln::platform
