// The AVX2 keystream forms. Each function here carries the avx2 target attribute instead of the
// whole file being compiled with -mavx2: inline functions from headers instantiated in this file
// must stay plain x86-64, or the linker could pick an AVX2 copy for callers on any processor.

#include <cstring>

#include "random/KeystreamKernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#define TAVRELIN_AVX2 __attribute__((target("avx2")))
#define TAVRELIN_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace tavrelin::keystream {
namespace {

// For step j of a block: the low byte of the even chain's 64-bit lane to byte 2j of its 128-bit
// half, the odd chain's to byte 2j + 1, everything else zero. A block then holds, per 128-bit
// half, eight 16-bit pairs: the two chains' bytes of steps 0..7.
struct alignas(32) PickTable {
  uint8_t bytes[8][32];
};
constexpr PickTable MakePickTable() {
  PickTable table{};
  for (int j = 0; j < 8; ++j) {
    for (int i = 0; i < 32; ++i) table.bytes[j][i] = 0x80;
    for (int half = 0; half < 2; ++half) {
      table.bytes[j][16 * half + 2 * j] = 0;
      table.bytes[j][16 * half + 2 * j + 1] = 8;
    }
  }
  return table;
}
constexpr PickTable kPick = MakePickTable();

TAVRELIN_AVX2_INLINE __m256i Set64(uint64_t v) {
  return _mm256_set1_epi64x(static_cast<long long>(v));
}

struct Constants {
  __m256i reciprocal, multiplier, modulus, fractionBits, belowHalf, half, upStep, high;
};

TAVRELIN_AVX2_INLINE Constants LoadConstants() {
  return {Set64(kReciprocal),
          Set64(48271),
          Set64(kParkMillerModulus),
          Set64(kFractionBits),
          Set64(kHalf - 1),
          Set64(kHalf),
          Set64(3399),
          Set64(~uint64_t{0x7FFFFFFF})};
}

// One step of four chains, one per 64-bit lane. The quotient is taken as rounded up whenever the
// remainder is at least 22244, and the product is folded once. That is the exact step except at a
// tie, where an even quotient rounds down, and where the fold reaches 2^31 or the difference falls
// below zero: 3.4e-5 of all steps. Those lanes (every tie, which is one operation cheaper than
// the even ones only) get bits 31 and up set in flags, and the caller redoes their block exactly.
// This leaves the chain from one state to the next at multiply, and, compare, and, subtract.
TAVRELIN_AVX2_INLINE __m256i SpeculativeStep(const Constants& k, __m256i s, __m256i& flags) {
  const __m256i x = _mm256_mul_epu32(s, k.reciprocal);
  __m256i f = _mm256_mul_epu32(s, k.multiplier);
  const __m256i fraction = _mm256_and_si256(x, k.fractionBits);
  const __m256i up = _mm256_cmpgt_epi64(fraction, k.belowHalf);
  f = _mm256_add_epi64(_mm256_and_si256(f, k.modulus), _mm256_srli_epi64(f, 31));
  const __m256i t = _mm256_sub_epi64(f, _mm256_and_si256(up, k.upStep));
  const __m256i tie = _mm256_cmpeq_epi64(fraction, k.half);
  flags = _mm256_or_si256(flags, _mm256_or_si256(t, tie));
  return t;
}

TAVRELIN_AVX2_INLINE __m256i LoadChains4(const uint32_t* chains) {
  return _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chains)));
}

TAVRELIN_AVX2_INLINE void StoreChains4(__m256i v, uint32_t* chains) {
  const __m256i low = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chains), _mm256_castsi256_si128(low));
}

TAVRELIN_AVX2_INLINE void XorInto(uint8_t* p, __m256i keystream) {
  __m256i* const v = reinterpret_cast<__m256i*>(p);
  _mm256_storeu_si256(v, _mm256_xor_si256(_mm256_loadu_si256(v), keystream));
}

}  // namespace

TAVRELIN_AVX2 std::size_t XorBlocksAvx2(std::array<uint32_t, 8>& chains, uint8_t* buf,
                                        std::size_t blocks) noexcept {
  const Constants k = LoadConstants();
  const __m256i one = _mm256_set1_epi8(1);
  const __m256i wordOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  __m256i a = LoadChains4(chains.data());
  __m256i b = LoadChains4(chains.data() + 4);
  std::size_t done = 0;
  for (; done < blocks; ++done, buf += 64) {
    __m256i flagsA = _mm256_setzero_si256(), flagsB = flagsA, pickA = flagsA, pickB = flagsA;
    __m256i na = a, nb = b;
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
      na = SpeculativeStep(k, na, flagsA);
      nb = SpeculativeStep(k, nb, flagsB);
      const __m256i pick = _mm256_load_si256(reinterpret_cast<const __m256i*>(kPick.bytes[j]));
      pickA = _mm256_or_si256(pickA, _mm256_shuffle_epi8(na, pick));
      pickB = _mm256_or_si256(pickB, _mm256_shuffle_epi8(nb, pick));
      // Finish each step before the next: left free, g++ defers the ORs to the end of the block
      // and spills the intermediate states to memory.
      asm("" : "+x"(na), "+x"(nb), "+x"(flagsA), "+x"(flagsB), "+x"(pickA), "+x"(pickB));
    }
    if (!_mm256_testz_si256(_mm256_or_si256(flagsA, flagsB), k.high)) break;
    a = na;
    b = nb;
    // pickA: chains 0,1 | 2,3 and pickB: chains 4,5 | 6,7, as 16-bit pairs per step. Regroup
    // to 32-bit groups of four chains, then order them as the stream has them.
    const __m256i lows = _mm256_permute2x128_si256(pickA, pickB, 0x20);   // 0,1 | 4,5
    const __m256i highs = _mm256_permute2x128_si256(pickA, pickB, 0x31);  // 2,3 | 6,7
    const __m256i first = _mm256_unpacklo_epi16(lows, highs);             // steps 0-3: 0-3 | 4-7
    const __m256i second = _mm256_unpackhi_epi16(lows, highs);            // steps 4-7: 0-3 | 4-7
    // The draw is t - 1; its low byte is the low byte of t minus 1, wrapping.
    XorInto(buf, _mm256_sub_epi8(_mm256_permutevar8x32_epi32(first, wordOrder), one));
    XorInto(buf + 32, _mm256_sub_epi8(_mm256_permutevar8x32_epi32(second, wordOrder), one));
  }
  StoreChains4(a, chains.data());
  StoreChains4(b, chains.data() + 4);
  return done;
}

TAVRELIN_AVX2 void SpeculativeStepsAvx2(const uint32_t* in, uint32_t* out, std::size_t n) noexcept {
  const Constants k = LoadConstants();
  for (std::size_t i = 0; i + 4 <= n; i += 4) {
    __m256i flags = _mm256_setzero_si256();
    const __m256i t = SpeculativeStep(k, LoadChains4(in + i), flags);
    const __m256i exact =
        _mm256_cmpeq_epi64(_mm256_and_si256(flags, k.high), _mm256_setzero_si256());
    StoreChains4(_mm256_and_si256(t, exact), out + i);
  }
}

}  // namespace tavrelin::keystream

#else  // no x86: KeystreamHasAvx2() is false, and these only keep the callers' shape.

namespace tavrelin::keystream {

std::size_t XorBlocksAvx2(std::array<uint32_t, 8>&, uint8_t*, std::size_t) noexcept { return 0; }

void SpeculativeStepsAvx2(const uint32_t*, uint32_t* out, std::size_t n) noexcept {
  std::memset(out, 0, n * sizeof *out);
}

}  // namespace tavrelin::keystream

#endif
