/*
 * Pins the generator's states, drawn values and error codes to exact numbers. Each step turns one
 * state into the next, and the expected draws fit lo + (state - 1) % (hi - lo + 1) taken on the
 * new state. GetSeed exposes the state, which lets a test tell a draw that stepped from one that
 * returned without stepping.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "random/CRandom.h"
#include "random/Keystream.h"
#include "tests/common/ErrorOf.h"

namespace tavrelin {
namespace {

using testing::ErrorOf;

std::vector<int32_t> States(int32_t seed, std::size_t n) {
  CRandom g;
  g.Seed(seed);
  std::vector<int32_t> states;
  for (std::size_t i = 0; i < n; ++i) {
    g.Random(0, 2147483645);
    states.push_back(g.GetSeed());
  }
  return states;
}

TEST(CRandom, StateSequencesFollowTheRoundedStep) {
  EXPECT_EQ(States(1, 6), (std::vector<int32_t>{48271, 182605794, 1291391487, 1750644109,
                                                1860272690, 194319685}));
  EXPECT_EQ(States(42, 3), (std::vector<int32_t>{2027382, 1226989008, 387420908}));
  EXPECT_EQ(States(2147483646, 1), (std::vector<int32_t>{2147435376}));
}

TEST(CRandom, TiesRoundHalfToEven) {
  struct Case {
    uint32_t from, to;
  };
  // 66732 is 1.5 * 44488 and 111220 is 2.5 * 44488; both quotients round to 2, so both give 22244
  // * 48271 - 2 * 3399 = 1073733326.
  for (const Case c : {Case{66732, 1073733326}, Case{111220, 1073733326}, Case{22244, 1073740124},
                       Case{2147483647, 0}}) {
    EXPECT_EQ(ParkMillerStep(c.from), c.to) << c.from;
  }
}

TEST(CRandom, IntegerStepEqualsTheDoubleDivisionRoundedHalfToEven) {
  // The double-precision form the format was defined with, over a spread of states and every tie.
  auto viaDouble = [](uint32_t s) {
    const auto q = static_cast<int64_t>(std::nearbyint(static_cast<double>(s) / 44488.0));
    int64_t t = static_cast<int64_t>(s % 44488u) * 48271 - q * 3399;
    return static_cast<uint32_t>(t < 0 ? t + 2147483647 : t);
  };
  for (uint32_t s = 1; s < 2147483647u - 7919u; s += 7919u)
    ASSERT_EQ(ParkMillerStep(s), viaDouble(s));
  // 22244 is half of 44488, so each s here is a tie, with even and odd quotients alternating.
  for (uint32_t s = 22244; s < 2147483647u; s += 44488u) {
    ASSERT_EQ(ParkMillerStep(s), viaDouble(s));
    ASSERT_EQ(ParkMillerStep(s - 1), viaDouble(s - 1));
    ASSERT_EQ(ParkMillerStep(s + 1), viaDouble(s + 1));
  }
}

TEST(CRandom, DrawsForTheByteRange) {
  CRandom g;
  g.Seed(1);
  std::vector<int32_t> draws;
  for (int i = 0; i < 12; ++i) draws.push_back(g.Random(0, 255));
  // The first state from seed 1 is 48271, and 48270 % 256 = 142.
  EXPECT_EQ(draws, (std::vector<int32_t>{142, 225, 254, 140, 49, 68, 82, 207, 150, 104, 165, 84}));
}

TEST(CRandom, SeedSpecialValues) {
  CRandom g;
  g.Seed(-5);
  EXPECT_EQ(g.GetSeed(), 5);
  g.Seed(77);
  g.Random(0, 9);
  g.Random(0, 9);
  // -1 restores the last seed given, undoing both draws.
  g.Seed(-1);
  EXPECT_EQ(g.GetSeed(), 77);

  g.Seed(123);
  // INT32_MIN has no positive counterpart in 32 bits, so it cannot lose its sign as -5 does.
  EXPECT_EQ(ErrorOf([&] { g.Seed(INT32_MIN); }), 6);
  EXPECT_EQ(g.GetSeed(), 123);
  g.Seed(-1);
  EXPECT_EQ(g.GetSeed(), 123);  // the failed call left the remembered seed alone too

  CRandom fresh;  // clock-seeded at creation; -1 goes back to that seed
  const int32_t clockSeed = fresh.GetSeed();
  fresh.Random(0, 9);
  fresh.Seed(-1);
  if (clockSeed != 0) {
    EXPECT_EQ(fresh.GetSeed(), clockSeed);
  }
  EXPECT_GE(clockSeed, 0);
  EXPECT_LE(clockSeed, 86400);
}

TEST(CRandom, RangeRules) {
  CRandom a, b;
  a.Seed(999);
  b.Seed(999);
  EXPECT_EQ(a.Random(10, 1), b.Random(1, 10));

  a.Seed(999);
  EXPECT_EQ(a.Random(5, 5), 5);
  // A range of one value still advances the state.
  EXPECT_NE(a.GetSeed(), 999);

  a.Seed(999);
  // One value wider than the widest range that draws: the result is 0 and no step is taken.
  EXPECT_EQ(a.Random(0, 2147483646), 0);
  EXPECT_EQ(a.GetSeed(), 999);
  // Here hi - lo is 2^31, too large for int32_t, in either order of the bounds.
  EXPECT_EQ(ErrorOf([&] { a.Random(-1, 2147483647); }), 6);
  EXPECT_EQ(ErrorOf([&] { a.Random(2147483647, -1); }), 6);
  EXPECT_EQ(a.GetSeed(), 999);
}

TEST(CRandom, ZeroStateDraws) {
  struct Case {
    int32_t seed, lo, hi, expected;
  };
  // Seeds of ±2147483647 step to state 0, where state - 1 is -1. The remainder keeps its sign, so
  // the result falls below lo: 3 + (-1 % 7) = 2. With a single value, -1 % 1 is 0 and lo comes
  // back.
  for (const Case c :
       {Case{2147483647, 3, 9, 2}, Case{-2147483647, 9, 3, 2}, Case{2147483647, 4, 4, 4},
        Case{2147483647, 0, 2147483645, -1}, Case{2147483647, 0, 255, -1}}) {
    CRandom g;
    g.Seed(c.seed);
    EXPECT_EQ(g.Random(c.lo, c.hi), c.expected) << c.seed << " " << c.lo << " " << c.hi;
    EXPECT_EQ(g.GetSeed(), 0);
  }
  CRandom g;
  g.Seed(2147483647);
  EXPECT_EQ(ErrorOf([&] { g.Random(INT32_MIN, 0); }), 6);
}

TEST(CRandom, RandomReal) {
  CRandom g;
  g.Seed(1);
  EXPECT_EQ(g.RandomReal(), static_cast<float>(48270 * 0x1p-31));
  g.Seed(2147483646);
  const float top = g.RandomReal();
  uint32_t bits;
  std::memcpy(&bits, &top, sizeof bits);
  // The state is 2147435376; 2147435375 / 128 = 16776838.87 rounds up to the 24-bit significand
  // 0xFFFE87, where truncation would end in 86.
  EXPECT_EQ(bits, 0x3F7FFE87u);
}

}  // namespace
}  // namespace tavrelin
