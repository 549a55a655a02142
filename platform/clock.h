// The clock boundary: the PC tick counter (1193182/65536 ticks a second) and
// the local date.
#pragma once

#include <cstdint>

namespace quiln::platform {

inline constexpr double kTicksPerSecond = 1193182.0 / 65536.0;

struct LocalDate {
  int year = 1980;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic tick count since an arbitrary start.
  virtual std::uint32_t ticks() = 0;
  // Ticks since local midnight: the seed of unique base names.
  virtual std::uint32_t ticks_since_midnight() = 0;
  virtual LocalDate today() = 0;
  // Sleeps until ticks() has reached `tick`. Returns at once if it has.
  virtual void sleep_until(std::uint32_t tick) = 0;
};

}  // namespace quiln::platform
