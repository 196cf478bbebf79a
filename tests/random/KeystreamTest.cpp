#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "random/Keystream.h"

namespace tavrelin {
namespace {

constexpr uint32_t kLastState = kParkMillerModulus - 1;  // 2^31 - 2

using XorFn = void (*)(KeystreamState&, std::span<uint8_t>);

struct Form {
  const char* name;
  XorFn xorInto;
  bool needsAvx2;
};

void ForcedPortable(KeystreamState& state, std::span<uint8_t> buf) {
  KeystreamForcePortable(true);
  KeystreamXor(state, buf);
  KeystreamForcePortable(false);
}
// Long enough for millions of steps in the vector forms.
constexpr std::size_t kLongBytes = 2 * 1024 * 1024;

class KeystreamForm : public ::testing::TestWithParam<Form> {
 protected:
  void SetUp() override {
    if (GetParam().needsAvx2 && !KeystreamHasAvx2()) GTEST_SKIP() << "no AVX2 here";
  }

  // XORs the form's keystream and the plain step's into copies of the same bytes from the same
  // state, and compares bytes and end states.
  void ExpectSameAsPlain(const KeystreamState& start, std::size_t length, uint32_t fill = 0) {
    std::vector<uint8_t> plainBytes(length), formBytes;
    std::mt19937 rng(fill);
    for (uint8_t& b : plainBytes) b = fill == 0 ? 0 : static_cast<uint8_t>(rng());
    formBytes = plainBytes;
    KeystreamState plain = start, form = start;
    KeystreamXorReference(plain, plainBytes);
    GetParam().xorInto(form, formBytes);
    const auto firstDiff = std::mismatch(plainBytes.begin(), plainBytes.end(), formBytes.begin());
    ASSERT_TRUE(firstDiff.first == plainBytes.end())
        << "first wrong byte at " << (firstDiff.first - plainBytes.begin()) << " of " << length;
    ASSERT_EQ(form.chains, plain.chains);
    ASSERT_EQ(form.next, plain.next);
  }
};

KeystreamState RandomState(std::mt19937& rng) {
  std::uniform_int_distribution<uint32_t> state(1, kLastState);
  KeystreamState st;
  for (auto& c : st.chains) c = state(rng);
  st.next = rng() % 8;
  return st;
}

uint32_t MulMod(uint64_t a, uint64_t b) {
  return static_cast<uint32_t>(a * b % kParkMillerModulus);
}

// States where a fast form could go wrong: the ties (remainder 22244) and their neighbours for
// even and odd quotients, both ends of the range, and the states whose product 48271 * s lands
// just above a multiple of 2^31 - 1 (so the folded sum reaches 2^31, or falls below 3399) or just
// below one (steps to the top of the range).
std::vector<uint32_t> HardStates() {
  std::vector<uint32_t> states;
  std::vector<uint32_t> quotients = {0, 1, 2, 3, 4, 5, 100, 101, 24135, 24136, 48269, 48270};
  std::mt19937 rng(44488);
  for (int i = 0; i < 200; ++i) quotients.push_back(static_cast<uint32_t>(rng() % 48271));
  for (uint32_t q : quotients)
    for (uint32_t r : {22243u, 22244u, 22245u}) states.push_back(q * 44488u + r);
  for (uint32_t i = 0; i < 16; ++i) {
    states.push_back(1 + i);
    states.push_back(kLastState - i);
  }
  uint32_t inverse = 1;  // 48271^(p - 2) mod p
  for (uint32_t e = kParkMillerModulus - 2, b = 48271; e != 0; e >>= 1, b = MulMod(b, b))
    if (e & 1u) inverse = MulMod(inverse, b);
  for (uint32_t k = 1; k <= 50000; ++k) states.push_back(MulMod(k, inverse));
  for (uint32_t k = kParkMillerModulus - 4000; k < kParkMillerModulus; ++k)
    states.push_back(MulMod(k, inverse));
  return states;
}

TEST_P(KeystreamForm, BankStreamVectors) {
  KeystreamState bank;
  for (uint32_t i = 0; i < 8; ++i) bank.chains[i] = i + 1;
  std::vector<uint8_t> bytes(4096, 0);  // long enough for the fast blocks to produce them
  KeystreamState st = bank;
  GetParam().xorInto(st, bytes);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16),
            (std::vector<uint8_t>{142, 29, 172, 59, 202, 89, 232, 119, 225, 195, 165, 135, 105, 4,
                                  230, 200}));
  ExpectSameAsPlain(bank, bytes.size());

  st = bank;
  std::vector<uint8_t> sixteen(16, 0);
  GetParam().xorInto(st, sixteen);
  EXPECT_EQ(st.chains, (std::array<uint32_t, 8>{182605794, 365211588, 547817382, 730423176,
                                                913028970, 1095631365, 1278237159, 1460842953}));
  EXPECT_EQ(st.next, 0u);
}

TEST_P(KeystreamForm, HardStatesStepAsThePlainStep) {
  // Each hard state starts a chain, so its step is the first of a fast block.
  const std::vector<uint32_t> hard = HardStates();
  for (std::size_t i = 0; i < hard.size(); i += 8) {
    KeystreamState start;
    for (std::size_t lane = 0; lane < 8; ++lane)
      start.chains[lane] = hard[(i + lane) % hard.size()];
    SCOPED_TRACE(testing::Message() << "hard states from " << hard[i]);
    ExpectSameAsPlain(start, 2 * 64 + 8 + 3);
  }
}

TEST_P(KeystreamForm, HardStatesInTheLongForm) {
  // The same, for a few banks, over a long buffer.
  const std::vector<uint32_t> hard = HardStates();
  for (std::size_t i : {std::size_t{0}, std::size_t{600}, hard.size() - 4008, hard.size() - 8}) {
    KeystreamState start;
    std::copy_n(hard.begin() + static_cast<std::ptrdiff_t>(i), 8, start.chains.begin());
    ExpectSameAsPlain(start, kLongBytes + 64);
  }
}

TEST_P(KeystreamForm, RandomStatesOverLongStreams) {
  // Millions of steps from random banks and starting chains, over data that is not zero, with
  // lengths that end inside a block; the rare blocks the vector forms redo exactly come up too.
  std::mt19937 rng(20261222);
  for (std::size_t length : {kLongBytes + 37, kLongBytes + 64 * 3 + 5}) {
    ExpectSameAsPlain(RandomState(rng), length, static_cast<uint32_t>(length));
  }
  for (int round = 0; round < 300; ++round) ExpectSameAsPlain(RandomState(rng), 64 * 5 + 11);
}

TEST_P(KeystreamForm, AnyCutGivesTheSameBytes) {
  // Every starting chain, every first cut up to two blocks of 64 and a second cut after it.
  std::mt19937 rng(7);
  const KeystreamState base = RandomState(rng);
  constexpr std::size_t kLength = 400;
  for (unsigned next = 0; next < 8; ++next) {
    KeystreamState start = base;
    start.next = next;
    std::vector<uint8_t> expected(kLength, 0);
    KeystreamState plain = start;
    KeystreamXorReference(plain, expected);
    for (std::size_t cut = 0; cut <= 130; ++cut) {
      const std::size_t second = std::min(kLength - cut, (cut * 7) % 67);
      std::vector<uint8_t> got(kLength, 0);
      KeystreamState st = start;
      const std::span<uint8_t> all(got);
      GetParam().xorInto(st, all.first(cut));
      GetParam().xorInto(st, all.subspan(cut, second));
      GetParam().xorInto(st, all.subspan(cut + second));
      ASSERT_EQ(got, expected) << "next " << next << ", cuts at " << cut << " and " << second;
      ASSERT_EQ(st.chains, plain.chains);
      ASSERT_EQ(st.next, plain.next);
    }
  }
}

TEST_P(KeystreamForm, RandomCutsGiveTheSameBytes) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 20; ++round) {
    KeystreamState fast = RandomState(rng), plain = fast;
    std::vector<uint8_t> a(70000), b;
    for (auto& x : a) x = static_cast<uint8_t>(rng());
    b = a;
    KeystreamXorReference(plain, a);
    std::size_t at = 0;
    while (at < b.size()) {
      const std::size_t n = std::min<std::size_t>(b.size() - at, rng() % 5000);
      GetParam().xorInto(fast, std::span<uint8_t>(b).subspan(at, n));
      at += n;
    }
    ASSERT_EQ(a, b) << round;
    ASSERT_EQ(fast.chains, plain.chains);
    ASSERT_EQ(fast.next, plain.next);
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, KeystreamForm,
                         ::testing::Values(Form{"Portable", KeystreamXorPortable, false},
                                           Form{"Avx2", KeystreamXorAvx2, true},
                                           Form{"Chosen", KeystreamXor, false},
                                           Form{"ChosenForcedPortable", ForcedPortable, false}),
                         [](const testing::TestParamInfo<Form>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace tavrelin
