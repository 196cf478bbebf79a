#pragma once

// Building blocks of the fast keystream forms, shared by Keystream.cpp, KeystreamAvx2.cpp and the
// exhaustive step check. Not part of the library's interface.

#include <cstddef>
#include <cstdint>

#include "random/Keystream.h"

namespace tavrelin::keystream {

// ceil(2^47 / 44488). For s < 2^31, x = s * kReciprocal has the quotient s div 44488 in bits 47
// and up, and bits 0..46 hold (s mod 44488) * 2^47 / 44488 plus an error below 2^30. So bit 46 is
// set exactly when the remainder is at least 22244 (the quotient rounds up), and the remainder is
// exactly 22244 (a tie) when bits 30..46 read 1 followed by sixteen zeros.
inline constexpr uint64_t kReciprocal = 3163493265u;
inline constexpr uint64_t kFractionBits = uint64_t{0x1FFFF} << 30;  // bits 30..46
inline constexpr uint64_t kHalf = uint64_t{1} << 46;                // kFractionBits of x at a tie
inline constexpr uint64_t kTieBits = kFractionBits | uint64_t{1} << 47;  // and the parity of Q

// ParkMillerStep for 0 <= s <= 2^31 - 2 with one multiplication in place of the division and no
// branches. It uses t = 48271 * s - 3399 * up (mod 2^31 - 1), where up is 1 when the quotient was
// rounded up: 48271 * 44488 = (2^31 - 1) - 3399.
[[nodiscard]] constexpr uint32_t ParkMillerStepFast(uint32_t s) noexcept {
  const uint64_t x = uint64_t{s} * kReciprocal;
  const uint64_t evenTie = (x & kTieBits) == kHalf;  // a tie rounds to the even quotient
  const uint64_t up = ((x >> 46) & 1u) ^ evenTie;
  const uint64_t y = uint64_t{s} * 48271u - 3399u * up;  // positive: s >= 1 or up == 0
  // Two folds modulo 2^31 - 1. The first leaves at most 2^31 + 2^16; the second cannot leave
  // 2^31 - 1 itself, since that would be a step to the zero state, which no s in range takes.
  const uint64_t z = (y & kParkMillerModulus) + (y >> 31);
  return static_cast<uint32_t>((z & kParkMillerModulus) + (z >> 31));
}

// XORs blocks of 8 draws (one from each chain, chain 0 first) into buf: 8 * words bytes.
void XorWordsPortable(std::array<uint32_t, 8>& chains, uint8_t* buf, std::size_t words) noexcept;

// XORs blocks of 64 bytes (8 draws from each chain) into buf and returns how many it did. It stops
// early, before the block, when that block needs the exact step (rare); the caller does that block
// another way and calls again. Only when KeystreamHasAvx2().
std::size_t XorBlocksAvx2(std::array<uint32_t, 8>& chains, uint8_t* buf,
                          std::size_t blocks) noexcept;

// For the exhaustive check: applies the vector step of XorBlocksAvx2 to n states (n a multiple
// of 4). out[i] is 0 where the vector form flags in[i] for the exact step, else its result, which
// must then be the step of in[i].
void SpeculativeStepsAvx2(const uint32_t* in, uint32_t* out, std::size_t n) noexcept;

// XORs pairs of blocks of 8 draws (16 bytes) into buf with WebAssembly SIMD. Only when
// KeystreamHasSimd128().
void XorPairsSimd128(std::array<uint32_t, 8>& chains, uint8_t* buf, std::size_t pairs) noexcept;

// For the exhaustive check: the vector step of XorPairsSimd128 on n states (n a multiple of 4).
void StepsSimd128(const uint32_t* in, uint32_t* out, std::size_t n) noexcept;

}  // namespace tavrelin::keystream
