#include "random/CRandom.h"

#include <cmath>
#include <cstdlib>

#include "common/RuntimeError.h"
#include "random/Keystream.h"
#include "random/LocalClock.h"

namespace tavrelin {

CRandom::CRandom() { Seed(0); }

int32_t CRandom::ClockSeed() {
  const LocalClock now = LocalClock::Now();
  // Single precision with its fraction: the seed is this value rounded, halves to even.
  const float seconds =
      static_cast<float>(now.SecondsOfDay()) + static_cast<float>(now.Nanoseconds) * 1e-9f;
  return static_cast<int32_t>(std::nearbyint(std::fabs(seconds)));  // to nearest, halves to even
}

void CRandom::Seed(int32_t iSeed) {
  switch (iSeed) {
    case -1:
      iState = iLastSeed != 0 ? iLastSeed : ClockSeed();
      return;
    case 0:
      iState = iLastSeed = ClockSeed();
      return;
    case INT32_MIN:
      RaiseOverflow();
    default:
      iState = iLastSeed = std::abs(iSeed);
  }
}

int32_t CRandom::Random(int32_t iMin, int32_t iMax) {
  if (iState == 0) Seed(0);
  const int32_t d = CheckedSub(iMax, iMin);
  if (d == INT32_MIN) RaiseOverflow();
  if (std::abs(d) > 2147483645) return 0;

  const auto s = static_cast<int32_t>(ParkMillerStep(static_cast<uint32_t>(iState)));
  iState = s;
  // s - 1 is -1 only in the zero state, where the truncating remainder keeps its sign.
  if (iMin < iMax) return CheckedAdd(iMin, (s - 1) % (iMax - iMin + 1));
  return CheckedAdd(iMax, (s - 1) % (iMin - iMax + 1));
}

float CRandom::RandomReal() {
  const int32_t v = Random(0, 2147483645);
  return static_cast<float>(static_cast<double>(v) * 0x1p-31);
}

}  // namespace tavrelin
