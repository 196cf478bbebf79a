/*
 * Serves a row of generators in rotation, with seeds and draws each advancing a turn index of
 * their own. Count must build the bank first, since Turn rejects every index of an empty one.
 * XorKeyStream lends the states of a seeded bank of eight to the fast kernels and takes them back
 * with the new draw turn; other banks go through Random byte by byte.
 */
#include "random/CRndAccu.h"

#include "common/RuntimeError.h"
#include "common/SecureWipe.h"
#include "random/Keystream.h"

namespace tavrelin {

CRndAccu::~CRndAccu() {
  // The generators' states are the key material of a session's keystream.
  SecureWipe(Generators.data(), Generators.size() * sizeof(CRandom));
}

void CRndAccu::Count(int32_t Value) {
  if (Value == INT32_MIN) RaiseOverflow();
  if (Value < 1) RaiseSubscript();
  // Built before the old bank is touched, so a failed allocation leaves the generators and iLast
  // as they were.
  std::vector<CRandom> fresh(static_cast<std::size_t>(Value));
  SecureWipe(Generators.data(), Generators.size() * sizeof(CRandom));
  Generators = std::move(fresh);
  iLast = Value - 1;
}

CRandom& CRndAccu::Turn(int32_t index) {
  if (index < 0 || index > iLast || Generators.empty()) RaiseSubscript();
  return Generators[static_cast<std::size_t>(index)];
}

void CRndAccu::Seed(int32_t Value) {
  Turn(iSeedTurn).Seed(Value);
  iSeedTurn = iSeedTurn + 1 > iLast ? 0 : iSeedTurn + 1;
}

int32_t CRndAccu::Random(int32_t iMin, int32_t iMax) {
  const int32_t result = Turn(iDrawTurn).Random(iMin, iMax);
  iDrawTurn = iDrawTurn + 1 > iLast ? 0 : iDrawTurn + 1;
  return result;
}

bool CRndAccu::Seeded() const noexcept {
  if (Generators.empty()) return false;
  // The upper bound matters because Seed(2147483647) stores the modulus itself: quotient 48271 and
  // remainder 3399 step to 3399 * 48271 - 48271 * 3399 = 0. From state 0 CRandom::Random reseeds
  // from the clock, which the kernels do not do.
  for (const CRandom& g : Generators)
    if (g.iState < 1 || g.iState > static_cast<int32_t>(kParkMillerModulus - 1)) return false;
  return true;
}

bool CRndAccu::KeystreamBank(KeystreamState& State) const noexcept {
  if (Count() != 8 || !Seeded() || iDrawTurn < 0 || iDrawTurn > iLast) return false;
  for (std::size_t i = 0; i < 8; ++i) State.chains[i] = static_cast<uint32_t>(Generators[i].iState);
  State.next = static_cast<unsigned>(iDrawTurn);
  return true;
}

void CRndAccu::XorKeyStream(std::span<uint8_t> Buffer) {
  if (Buffer.empty()) return;
  if (Count() != 8 || !Seeded() || iDrawTurn < 0 || iDrawTurn > iLast) {
    // Anything but a seeded bank of eight: one draw at a time, with all of Random's rules.
    for (uint8_t& byte : Buffer) byte ^= static_cast<uint8_t>(Random(0, 255));
    return;
  }
  KeystreamState state;
  for (std::size_t i = 0; i < 8; ++i) state.chains[i] = static_cast<uint32_t>(Generators[i].iState);
  state.next = static_cast<unsigned>(iDrawTurn);
  KeystreamXor(state, Buffer);
  // Only iState is written back; iLastSeed keeps its value, so Seed(-1) still returns a generator
  // to its remembered seed.
  for (std::size_t i = 0; i < 8; ++i) Generators[i].iState = static_cast<int32_t>(state.chains[i]);
  iDrawTurn = static_cast<int32_t>(state.next);
  SecureWipe(&state, sizeof state);
}

}  // namespace tavrelin
