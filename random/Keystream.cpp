/*
 * Steps eight generator chains in rotation and XORs one byte per step into a buffer, choosing the
 * arithmetic at run time. Each fast form first takes single steps until chain 0 is next, then
 * hands whole blocks to a kernel and the remainder to a simpler form, ending in the one-byte loop.
 * The kernels never touch the turn index, because a whole block steps every chain equally often
 * and leaves chain 0 next. Progress lives in the caller's state; the only mutable global is the
 * switch that forces portable arithmetic.
 */
#include "random/Keystream.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <system_error>

#include "random/KeystreamKernels.h"

namespace tavrelin {
namespace {

// Relaxed order is enough, as the flag guards no other data.
std::atomic<bool> forcePortable{false};

bool UseAvx2() noexcept {
  return !forcePortable.load(std::memory_order_relaxed) && KeystreamHasAvx2();
}

// Plain steps until the next draw comes from chain 0, where every fast form starts its blocks.
// Returns what is left of buf.
std::span<uint8_t> AlignToChainZero(KeystreamState& state, std::span<uint8_t> buf) noexcept {
  // With next at 3 this takes (8 - 3) & 7 = 5 bytes, from chains 3 to 7; with next at 0 the mask
  // turns 8 into 0. A buffer shorter than that is used up here, and the caller then runs zero
  // blocks.
  const std::size_t head = std::min<std::size_t>(buf.size(), (8u - state.next) & 7u);
  KeystreamXorReference(state, buf.first(head));
  return buf.subspan(head);
}

}  // namespace

namespace keystream {

void XorWordsPortable(std::array<uint32_t, 8>& chains, uint8_t* buf, std::size_t words) noexcept {
  std::array<uint32_t, 8> s = chains;
  for (std::size_t w = 0; w < words; ++w, buf += 8) {
    uint64_t word = 0;
    for (unsigned lane = 0; lane < 8; ++lane) {
      s[lane] = ParkMillerStepFast(s[lane]);
      word |= uint64_t{(s[lane] - 1u) & 0xFFu} << (8 * lane);
    }
    // On little-endian machines lane 0's byte has the lowest address, so one 8-byte XOR matches
    // the stream order. memcpy allows buf to have any alignment.
    if constexpr (std::endian::native == std::endian::little) {
      uint64_t data;
      std::memcpy(&data, buf, sizeof data);
      data ^= word;
      std::memcpy(buf, &data, sizeof data);
    } else {
      for (unsigned lane = 0; lane < 8; ++lane)
        buf[lane] ^= static_cast<uint8_t>(word >> (8 * lane));
    }
  }
  chains = s;
}

}  // namespace keystream

void KeystreamXorReference(KeystreamState& state, std::span<uint8_t> buf) noexcept {
  unsigned lane = state.next;
  for (uint8_t& byte : buf) {
    const uint32_t t = ParkMillerStep(state.chains[lane]);
    state.chains[lane] = t;
    // A chain in state 1 steps to 48271, so its byte is the low byte of 48270, which is 142.
    byte ^= static_cast<uint8_t>(t - 1u);
    lane = (lane + 1u) & 7u;
  }
  state.next = lane;
}

void KeystreamXorPortable(KeystreamState& state, std::span<uint8_t> buf) noexcept {
  buf = AlignToChainZero(state, buf);
  const std::size_t words = buf.size() / 8;
  keystream::XorWordsPortable(state.chains, buf.data(), words);
  // At most 7 bytes are left, and this call sets next to their number.
  KeystreamXorReference(state, buf.subspan(words * 8));
}

void KeystreamXorAvx2(KeystreamState& state, std::span<uint8_t> buf) noexcept {
  buf = AlignToChainZero(state, buf);
  std::size_t blocks = buf.size() / 64;
  uint8_t* p = buf.data();
  // Each pass advances even if the kernel returns 0: the refused block is done as 8 words of 8
  // bytes, starting from the states the kernel stored before it.
  while (blocks > 0) {
    const std::size_t done = keystream::XorBlocksAvx2(state.chains, p, blocks);
    p += done * 64;
    blocks -= done;
    if (blocks > 0) {  // the vector form stopped before a block it cannot do exactly
      keystream::XorWordsPortable(state.chains, p, 8);
      p += 64;
      --blocks;
    }
  }
  // Fewer than 64 bytes remain and next is still 0 if a block was done, so no further alignment
  // takes place.
  KeystreamXorPortable(state, buf.subspan(static_cast<std::size_t>(p - buf.data())));
}

void KeystreamXorSimd128(KeystreamState& state, std::span<uint8_t> buf) noexcept {
  buf = AlignToChainZero(state, buf);
  const std::size_t pairs = buf.size() / 16;
  keystream::XorPairsSimd128(state.chains, buf.data(), pairs);
  KeystreamXorPortable(state, buf.subspan(pairs * 16));
}

void KeystreamXor(KeystreamState& state, std::span<uint8_t> buf) noexcept {
  if (KeystreamHasSimd128() && !forcePortable.load(std::memory_order_relaxed)) {
    KeystreamXorSimd128(state, buf);
  } else if (UseAvx2()) {
    KeystreamXorAvx2(state, buf);
  } else {
    KeystreamXorPortable(state, buf);
  }
}

namespace {

// The chains in locals, so that their steps run side by side.
template <unsigned kCount>
void DrawsOf(uint32_t* chains, uint8_t* out, std::size_t steps) noexcept {
  std::array<uint32_t, kCount> s{};
  for (unsigned k = 0; k < kCount; ++k) s[k] = chains[k];
  for (std::size_t i = 0; i < steps; ++i, out += kCount) {
    for (unsigned k = 0; k < kCount; ++k) {
      s[k] = keystream::ParkMillerStepFast(s[k]);
      out[k] = static_cast<uint8_t>(s[k] - 1u);
    }
  }
  for (unsigned k = 0; k < kCount; ++k) chains[k] = s[k];
}

}  // namespace

void KeystreamDraws(uint32_t* chains, unsigned count, uint8_t* out, std::size_t steps) noexcept {
  // The fixed counts give the inner loops a compile-time bound; 3, 5, 6 and 7 take the general
  // loop with the same output layout.
  switch (count) {
    case 1:
      return DrawsOf<1>(chains, out, steps);
    case 2:
      return DrawsOf<2>(chains, out, steps);
    case 4:
      return DrawsOf<4>(chains, out, steps);
    case 8:
      return DrawsOf<8>(chains, out, steps);
    default:
      for (std::size_t i = 0; i < steps; ++i, out += count) {
        for (unsigned k = 0; k < count; ++k) {
          chains[k] = keystream::ParkMillerStepFast(chains[k]);
          out[k] = static_cast<uint8_t>(chains[k] - 1u);
        }
      }
  }
}

bool KeystreamHasAvx2() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  // The processor is queried once, on the first call; later calls read the stored answer.
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
#else
  return false;
#endif
}

bool KeystreamHasSimd128() noexcept {
#if defined(__wasm_simd128__)
  return true;
#else
  return false;
#endif
}

// Affects the choice in later KeystreamXor calls only; calling KeystreamXorAvx2 directly ignores
// it.
void KeystreamForcePortable(bool force) noexcept {
  forcePortable.store(force, std::memory_order_relaxed);
}

}  // namespace tavrelin
