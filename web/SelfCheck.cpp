// Checks of the module's own keystream form, which only the WebAssembly build has: the tests run
// them in the browser and in node, against the plain step and the reference keystream.

#include <emscripten/emscripten.h>

#include <array>
#include <cstdint>
#include <vector>

#include "random/Keystream.h"
#include "random/KeystreamKernels.h"

extern "C" {

// States first .. first + count - 1 (those in 1 .. 2^31 - 2) through the vector step: how many
// differ from ParkMillerStep.
EMSCRIPTEN_KEEPALIVE uint32_t tv_check_steps(uint32_t first, uint32_t count) {
  constexpr std::size_t kBatch = 4096;
  std::array<uint32_t, kBatch> in{}, out{};
  uint32_t wrong = 0;
  for (uint32_t done = 0; done < count;) {
    const uint32_t n = count - done < kBatch ? count - done : kBatch;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t s = first + done + i;
      in[i] = s >= 1 && s <= tavrelin::kParkMillerModulus - 1 ? s : 1;
    }
    tavrelin::keystream::StepsSimd128(in.data(), out.data(), (n + 3) / 4 * 4);
    for (uint32_t i = 0; i < n; ++i) wrong += out[i] != tavrelin::ParkMillerStep(in[i]);
    done += n;
  }
  return wrong;
}

// `rounds` banks from `seed`, each XORed over a buffer cut into calls of random lengths, by the
// keystream the module uses and by the reference: how many rounds differ in bytes or state.
EMSCRIPTEN_KEEPALIVE uint32_t tv_check_keystream(uint32_t seed, uint32_t rounds) {
  uint64_t x = seed * 2654435761u + 1;
  auto next = [&x] {
    x = x * 6364136223846793005u + 1442695040888963407u;
    return static_cast<uint32_t>(x >> 33);
  };
  uint32_t wrong = 0;
  for (uint32_t round = 0; round < rounds; ++round) {
    tavrelin::KeystreamState fast, plain;
    for (uint32_t& c : fast.chains) c = 1 + next() % (tavrelin::kParkMillerModulus - 1);
    fast.next = next() % 8;
    plain = fast;
    std::vector<uint8_t> a(next() % 20000), b;
    for (uint8_t& byte : a) byte = static_cast<uint8_t>(next());
    b = a;
    for (std::size_t at = 0; at < a.size();) {
      const std::size_t n =
          std::min<std::size_t>(a.size() - at, next() % 3 ? next() % 200 : next() % 9000);
      tavrelin::KeystreamXor(fast, std::span<uint8_t>(a).subspan(at, n));
      at += n;
    }
    tavrelin::KeystreamXorReference(plain, b);
    wrong += a != b || fast.chains != plain.chains || fast.next != plain.next;
  }
  return wrong;
}

EMSCRIPTEN_KEEPALIVE int tv_keystream_simd() { return tavrelin::KeystreamHasSimd128(); }

}  // extern "C"

extern "C" {

// For the benchmark: 1 makes the module use the portable keystream form, 0 its own again.
EMSCRIPTEN_KEEPALIVE void tv_keystream_portable(int force) {
  tavrelin::KeystreamForcePortable(force != 0);
}

}  // extern "C"
