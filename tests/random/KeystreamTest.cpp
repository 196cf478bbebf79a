#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Keystream.h"

namespace tavrelin {
namespace {

KeystreamState RandomState(std::mt19937& rng) {
  std::uniform_int_distribution<uint32_t> state(1, kParkMillerModulus - 1);
  KeystreamState st;
  for (auto& c : st.chains) c = state(rng);
  st.next = rng() % 8;
  return st;
}

TEST(Keystream, FastFormEqualsThePlainStepWhateverTheChunking) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 50; ++round) {
    KeystreamState fast = RandomState(rng), plain = fast;
    std::vector<uint8_t> a(70000), b;
    for (auto& x : a) x = static_cast<uint8_t>(rng());
    b = a;
    KeystreamXorReference(plain, a);
    std::size_t at = 0;
    while (at < b.size()) {
      const std::size_t n = std::min<std::size_t>(b.size() - at, rng() % 5000);
      KeystreamXor(fast, std::span<uint8_t>(b).subspan(at, n));
      at += n;
    }
    ASSERT_EQ(a, b) << round;
    ASSERT_EQ(fast.chains, plain.chains);
    ASSERT_EQ(fast.next, plain.next);
  }
}

}  // namespace
}  // namespace tavrelin
