#pragma once

#include <cstdint>

namespace tavrelin {

class CRndAccu;

// One Park-Miller generator (modulus 2^31 - 1, multiplier 48271) with the rounded quotient in its
// step. A new generator seeds itself from the clock.
class CRandom {
 public:
  CRandom();

  // -1: back to the remembered seed (a clock seed if there is none); 0: a fresh clock seed;
  // any other value: its absolute value. -2147483648 raises error 6 and changes nothing.
  void Seed(int32_t iSeed);

  // One draw mapped into the closed range between iMin and iMax (either may be the larger).
  int32_t Random(int32_t iMin, int32_t iMax);

  // One draw mapped into 0..1, both ends included.
  float RandomReal();

  // The current state: the last state produced, or the seed before any draw.
  [[nodiscard]] int32_t GetSeed() const noexcept { return iState; }

  // Local time of day in seconds since midnight, rounded half to even (0..86400).
  [[nodiscard]] static int32_t ClockSeed();

 private:
  friend class CRndAccu;  // the bank's keystream runs the states through the fast kernel

  int32_t iState = 0;
  int32_t iLastSeed = 0;
};

}  // namespace tavrelin
