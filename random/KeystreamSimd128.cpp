// The WebAssembly SIMD keystream form: the eight chains as two vectors of four 32-bit lanes. Wasm
// has no 32-bit high multiply: the product comes from the halves of the state, and the rounding
// of the quotient from a float estimate checked against the exact remainder.

#include "random/KeystreamKernels.h"

#if defined(__wasm_simd128__)

#include <wasm_simd128.h>

namespace tavrelin::keystream {
namespace {

// One step of four chains (1 <= s <= 2^31 - 2), as t = 48271 * s - 3399 * up (mod 2^31 - 1),
// where up is 1 when the quotient s / 44488 rounds up (48271 * 44488 = 2^31 - 1 - 3399). The
// product and the rounding are two independent paths, so each step waits on the longer one
// only: every chain is strictly serial, and its latency is the limit.
inline v128_t Step(v128_t s) noexcept {
  const v128_t divisor = wasm_i32x4_splat(44488);
  const v128_t modulus = wasm_i32x4_splat(static_cast<int32_t>(kParkMillerModulus));
  const v128_t zero = wasm_i32x4_splat(0);

  // 48271 * s mod 2^31 - 1 from two 32-bit products of s's halves: 48271 * low < 2^32 and
  // 48271 * high < 2^31; a 2^31 folds to 1.
  const v128_t low = wasm_u32x4_shr(
      wasm_i32x4_mul(wasm_v128_and(s, wasm_i32x4_splat(0xFFFF)), wasm_i32x4_splat(48271)), 0);
  const v128_t high = wasm_i32x4_mul(wasm_u32x4_shr(s, 16), wasm_i32x4_splat(48271));
  // high * 2^16 = (high >> 15) * 2^31 + (high mod 2^15) * 2^16.
  v128_t x = wasm_i32x4_add(wasm_i32x4_shl(wasm_v128_and(high, wasm_i32x4_splat(0x7FFF)), 16),
                            wasm_u32x4_shr(high, 15));                   // below 2^31 + 2^16
  x = wasm_i32x4_add(wasm_v128_and(x, modulus), wasm_u32x4_shr(x, 31));  // below 2^31
  const v128_t lowFolded =
      wasm_i32x4_add(wasm_v128_and(low, modulus), wasm_u32x4_shr(low, 31));  // at most 2^31
  x = wasm_i32x4_add(x, lowFolded);                                          // below 2^32
  x = wasm_i32x4_add(wasm_v128_and(x, modulus), wasm_u32x4_shr(x, 31));      // at most 2^31
  // Now x <= 2^31; x = 2^31 - 1 or 2^31 stand for 0 and 1.
  x = wasm_i32x4_sub(x, wasm_v128_and(wasm_u32x4_ge(x, modulus), modulus));

  // The quotient's nearest integer e from a float: s / 44488 is within 0.01 of the true
  // quotient q (24-bit mantissas for s < 2^31 and the reciprocal), so e is q or q + 1. Adding
  // 1.5 * 2^23 leaves e in the low mantissa bits (e < 2^22), cheaper than a conversion.
  const v128_t magic = wasm_f32x4_splat(12582912.0f);
  const v128_t e = wasm_i32x4_sub(
      wasm_f32x4_add(wasm_f32x4_mul(wasm_f32x4_convert_i32x4(s), wasm_f32x4_splat(1.0f / 44488.0f)),
                     magic),
      magic);
  // u = 2 (s - 44488 e): with e = q it is 2r, with e = q + 1 it is 2r - 2 * 44488. Up when 2r
  // passes 44488, or meets it with q odd (halves round to even).
  const v128_t u = wasm_i32x4_shl(wasm_i32x4_sub(s, wasm_i32x4_mul(e, divisor)), 1);
  const v128_t above = wasm_i32x4_lt(u, zero);  // e = q + 1
  const v128_t half = wasm_i32x4_sub(divisor, wasm_v128_and(above, wasm_i32x4_splat(2 * 44488)));
  const v128_t qOdd = wasm_v128_xor(wasm_i32x4_neg(wasm_v128_and(e, wasm_i32x4_splat(1))), above);
  const v128_t up =
      wasm_v128_or(wasm_i32x4_gt(u, half), wasm_v128_and(wasm_i32x4_eq(u, half), qOdd));

  const v128_t t = wasm_i32x4_sub(x, wasm_v128_and(up, wasm_i32x4_splat(3399)));
  return wasm_i32x4_add(t, wasm_v128_and(wasm_i32x4_lt(t, zero), modulus));
}

// The draws' bytes of one step of all eight chains, as eight 16-bit lanes in chain order.
inline v128_t Draws(v128_t low, v128_t high) noexcept {
  const v128_t one = wasm_i32x4_splat(1);
  const v128_t byte = wasm_i32x4_splat(0xFF);
  return wasm_u16x8_narrow_i32x4(wasm_v128_and(wasm_i32x4_sub(low, one), byte),
                                 wasm_v128_and(wasm_i32x4_sub(high, one), byte));
}

}  // namespace

void XorPairsSimd128(std::array<uint32_t, 8>& chains, uint8_t* buf, std::size_t pairs) noexcept {
  v128_t low = wasm_v128_load(chains.data());
  v128_t high = wasm_v128_load(chains.data() + 4);
  for (std::size_t i = 0; i < pairs; ++i, buf += 16) {
    low = Step(low);
    high = Step(high);
    const v128_t first = Draws(low, high);
    low = Step(low);
    high = Step(high);
    const v128_t bytes = wasm_u8x16_narrow_i16x8(first, Draws(low, high));
    wasm_v128_store(buf, wasm_v128_xor(wasm_v128_load(buf), bytes));
  }
  wasm_v128_store(chains.data(), low);
  wasm_v128_store(chains.data() + 4, high);
}

void StepsSimd128(const uint32_t* in, uint32_t* out, std::size_t n) noexcept {
  for (std::size_t i = 0; i + 4 <= n; i += 4)
    wasm_v128_store(out + i, Step(wasm_v128_load(in + i)));
}

}  // namespace tavrelin::keystream

#else  // no WebAssembly SIMD: KeystreamHasSimd128() is false, and these only keep the callers'
       // shape.

namespace tavrelin::keystream {

void XorPairsSimd128(std::array<uint32_t, 8>&, uint8_t*, std::size_t) noexcept {}

void StepsSimd128(const uint32_t*, uint32_t*, std::size_t) noexcept {}

}  // namespace tavrelin::keystream

#endif
