#include <windows.h>

#include "random/LocalClock.h"

namespace tavrelin {
namespace {

constexpr int64_t kTicksPerSecond = 10'000'000;               // FILETIME counts 100 ns
constexpr int64_t kTicksPerMillisecond = 10'000;              // what a SYSTEMTIME keeps
constexpr int64_t kUnixEpochTicks = 116'444'736'000'000'000;  // 1970-01-01 after 1601-01-01

int64_t Ticks(const FILETIME& Time) {
  return static_cast<int64_t>(uint64_t{Time.dwHighDateTime} << 32 | Time.dwLowDateTime);
}

// The offset of the local wall clock from UTC at the moment UtcTicks, by the rules of the
// system's time zone for that date (so daylight saving is the one in force then, not a bias read
// separately). 0 when the zone cannot be read.
int64_t LocalOffsetSeconds(int64_t UtcTicks) {
  const int64_t wholeMilliseconds = UtcTicks - UtcTicks % kTicksPerMillisecond;
  const FILETIME utcFile{static_cast<DWORD>(wholeMilliseconds),
                         static_cast<DWORD>(static_cast<uint64_t>(wholeMilliseconds) >> 32)};
  SYSTEMTIME utc{}, local{};
  FILETIME localFile{};
  if (!FileTimeToSystemTime(&utcFile, &utc) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
      !SystemTimeToFileTime(&local, &localFile))
    return 0;
  return (Ticks(localFile) - wholeMilliseconds) / kTicksPerSecond;
}

}  // namespace

LocalClock LocalClock::Now() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  const int64_t ticks = Ticks(now);
  const int64_t unixTicks = ticks - kUnixEpochTicks;
  return {unixTicks / kTicksPerSecond + LocalOffsetSeconds(ticks),
          static_cast<int32_t>(unixTicks % kTicksPerSecond * 100)};
}

}  // namespace tavrelin
