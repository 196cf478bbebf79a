#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "random/CRandom.h"
#include "random/Keystream.h"

namespace tavrelin {

// A bank of generators served in turn: seeds go to generator 0, 1, 2, ... and draws come from
// generator 0, 1, 2, ..., each with a turn index of its own that wraps after the last generator.
class CRndAccu {
 public:
  CRndAccu() = default;
  ~CRndAccu();
  CRndAccu(const CRndAccu&) = delete;
  CRndAccu& operator=(const CRndAccu&) = delete;

  // Replaces all generators by Value new clock-seeded ones; the turn indices stay as they are.
  // -2147483648 raises error 6 and a value below 1 error 9; neither changes the bank.
  void Count(int32_t Value);
  [[nodiscard]] int32_t Count() const noexcept { return iLast + 1; }

  // Seeds the generator whose seed turn it is.
  void Seed(int32_t Value);

  // Draws from the generator whose draw turn it is.
  int32_t Random(int32_t iMin, int32_t iMax);

  // XORs the next Buffer.size() draws for the range 0 to 255 into Buffer, each taken as a byte:
  // the same bytes and the same end state as calling Random(0, 255) once per byte.
  void XorKeyStream(std::span<uint8_t> Buffer);

  // The bank as a KeystreamState, for XORing its keystream elsewhere: false (and nothing in
  // State) unless it is a seeded bank of eight, the only one XorKeyStream hands to the fast forms.
  [[nodiscard]] bool KeystreamBank(KeystreamState& State) const noexcept;

  // True when every generator is in a state whose draws all fit a byte (never the zero state).
  [[nodiscard]] bool Seeded() const noexcept;

 private:
  [[nodiscard]] CRandom& Turn(int32_t index);

  std::vector<CRandom> Generators;
  int32_t iLast = -1;
  int32_t iSeedTurn = 0;
  int32_t iDrawTurn = 0;
};

}  // namespace tavrelin
