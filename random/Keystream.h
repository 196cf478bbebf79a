#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tavrelin {

inline constexpr uint32_t kParkMillerModulus = 2147483647u;  // 2^31 - 1

// One step of the generator from state s (0 <= s <= 2^31 - 1): Schrage's decomposition with the
// quotient s / 44488 rounded to the nearest integer, halves to even. The rounding is part of the
// file format: every stored keystream is built from this step.
[[nodiscard]] constexpr uint32_t ParkMillerStep(uint32_t s) noexcept {
  const uint32_t quotient = s / 44488u;
  const uint32_t r = s % 44488u;
  const uint32_t up = (2u * r > 44488u) | ((2u * r == 44488u) & (quotient & 1u));
  const int64_t t = static_cast<int64_t>(r) * 48271 - static_cast<int64_t>(quotient + up) * 3399;
  return static_cast<uint32_t>(t < 0 ? t + kParkMillerModulus : t);
}

// The keystream of a bank of eight generators drawn in turn: byte k comes from chain
// (next + k) mod 8, whose state steps to t, and is the low byte of t - 1 (the draw for the range
// 0 to 255). Every state must lie in 1 .. 2^31 - 2, which the step keeps: no chain of a seeded
// bank ever reaches the zero state.
struct KeystreamState {
  std::array<uint32_t, 8> chains{};
  unsigned next = 0;  // the chain the next byte comes from, 0..7
};

// XORs the next buf.size() keystream bytes into buf and advances the state. Bytes are identical
// however a stream is cut into calls. Takes the AVX2 form where the processor has it, and the
// SIMD form in WebAssembly.
void KeystreamXor(KeystreamState& state, std::span<uint8_t> buf) noexcept;

// The single forms KeystreamXor chooses from, for tests and benchmarks. All give the same bytes.
// The plain step one byte at a time: the reference the fast forms are checked against.
void KeystreamXorReference(KeystreamState& state, std::span<uint8_t> buf) noexcept;
// Eight chains interleaved in integer arithmetic, for any processor.
void KeystreamXorPortable(KeystreamState& state, std::span<uint8_t> buf) noexcept;
// Eight chains in two AVX2 vectors. Only when KeystreamHasAvx2() is true.
void KeystreamXorAvx2(KeystreamState& state, std::span<uint8_t> buf) noexcept;

// Eight chains in two WebAssembly SIMD vectors of 32-bit lanes. Only when KeystreamHasSimd128().
void KeystreamXorSimd128(KeystreamState& state, std::span<uint8_t> buf) noexcept;

// The next `steps` draws of `count` chains (1 <= count <= 8) on their own, stored in out in step
// order: out[count * s + k] is the byte of chain k's draw s, and chains[k] steps on. The bank can
// so be split over threads, each with some of the chains, whose bytes interleave back into the
// keystream: chain c's draw s is keystream byte 8 * s + c from a state whose next chain is 0.
void KeystreamDraws(uint32_t* chains, unsigned count, uint8_t* out, std::size_t steps) noexcept;

[[nodiscard]] bool KeystreamHasAvx2() noexcept;
// True in a WebAssembly build with SIMD.
[[nodiscard]] bool KeystreamHasSimd128() noexcept;

// For tests and benchmarks: true makes KeystreamXor use the portable
// arithmetic even where AVX2 is available.
void KeystreamForcePortable(bool force) noexcept;

}  // namespace tavrelin
