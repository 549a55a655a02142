// The POSIX clock: PC ticks (1193182/65536 a second) from the monotonic
// clock, ticks since local midnight and the local date from the wall clock.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/clock.h"

namespace quiln::platform {

class PosixClock final : public Clock {
 public:
  PosixClock();
  // Ticks since this clock was made.
  std::uint32_t ticks() override;
  std::uint32_t ticks_since_midnight() override;
  LocalDate today() override;
  // Sleeps (never spins) until ticks() has reached `tick`, compared in
  // counter arithmetic: a tick under 2^31 ahead is waited for, any other has
  // been reached.
  void sleep_until(std::uint32_t tick) override;

 private:
  std::chrono::steady_clock::time_point start_;
};

// Whole ticks in a span of time (rounded down).
std::uint64_t TicksIn(std::chrono::nanoseconds span);
// The shortest span holding `ticks` whole ticks (rounded up).
std::chrono::nanoseconds SpanOf(std::uint64_t ticks);

}  // namespace quiln::platform
