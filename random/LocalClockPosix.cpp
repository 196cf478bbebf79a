/*
 * Takes seconds, zone offset and nanoseconds from one clock reading, so they agree.
 */
#include <ctime>

#include "random/LocalClock.h"

namespace tavrelin {

LocalClock LocalClock::Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // tm_gmtoff is positive east of UTC: UTC+1 adds 3600.
  return {static_cast<int64_t>(now.tv_sec) + local.tm_gmtoff, static_cast<int32_t>(now.tv_nsec)};
}

}  // namespace tavrelin
