#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "cipher/modCrypto.h"
#include "random/CRandom.h"
#include "random/LocalClock.h"

namespace tavrelin {
namespace {

using namespace std::chrono;

// The offset of German time from UTC at a moment, by the EU rule: summer time from the last
// Sunday of March to the last Sunday of October, 01:00 UTC both.
int64_t BerlinOffset(std::time_t Utc) {
  const sys_seconds moment{seconds{Utc}};
  const year y = year_month_day{floor<days>(moment)}.year();
  const auto switchAt = [y](month m) { return sys_days{y / m / Sunday[last]} + hours{1}; };
  const bool summer = moment >= switchAt(March) && moment < switchAt(October);
  return summer ? 7200 : 3600;
}

// This program runs with TZ=Europe/Berlin (tests/random/CMakeLists.txt), which both the C
// library and wine take as the time zone. (A real Windows machine ignores TZ and would have to
// be set to the zone itself.)
class LocalClockInBerlin : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* zone = std::getenv("TZ");
    ASSERT_STREQ(zone, "Europe/Berlin") << "run through ctest, which sets the time zone";
    before_ = std::time(nullptr);
  }
  // The local wall clock between SetUp and now, as seconds since 1970 on that clock.
  void ExpectWithin(int64_t LocalSeconds, int64_t Slack = 0) const {
    const std::time_t after = std::time(nullptr);
    EXPECT_GE(LocalSeconds, before_ + BerlinOffset(before_));
    EXPECT_LE(LocalSeconds, after + BerlinOffset(after) + Slack);
  }
  std::time_t before_ = 0;
};

TEST_F(LocalClockInBerlin, IsUtcPlusTheOffsetInForceNow) {
  const LocalClock now = LocalClock::Now();
  ExpectWithin(now.Seconds);
  EXPECT_GE(now.Nanoseconds, 0);
  EXPECT_LT(now.Nanoseconds, 1'000'000'000);
}

TEST_F(LocalClockInBerlin, TheStampIsLocalSecondsSince1970) {
  ExpectWithin(GetTimeStamp());  // 32 bits hold it until 2038
}

TEST_F(LocalClockInBerlin, TheClockSeedIsTheLocalTimeOfDay) {
  const int32_t seed = CRandom::ClockSeed();
  const int64_t day = 86400;
  // The seed is rounded, so it may be the next second; at midnight it may be 86400.
  const int64_t local = before_ + BerlinOffset(before_);
  const int64_t ahead = ((seed - local % day) % day + day) % day;
  EXPECT_LE(ahead, 2) << "seed " << seed;
}

}  // namespace
}  // namespace tavrelin
