#pragma once

#include <cstdint>

namespace tavrelin {

// The present moment as the local wall clock shows it. The one place that asks the operating
// system for the time: LocalClockPosix.cpp or LocalClockWin32.cpp, chosen by the build.
struct LocalClock {
  // Whole seconds from 1970-01-01 00:00:00 to now, both read on the local wall clock: the Unix
  // time plus the offset from UTC in force now, daylight saving included.
  int64_t Seconds = 0;
  // How far into that second, 0..999999999.
  int32_t Nanoseconds = 0;

  [[nodiscard]] static LocalClock Now();

  // Seconds since local midnight, 0..86399.
  [[nodiscard]] int32_t SecondsOfDay() const noexcept {
    constexpr int64_t kDay = 86400;
    return static_cast<int32_t>((Seconds % kDay + kDay) % kDay);
  }
};

}  // namespace tavrelin
