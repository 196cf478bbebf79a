#include <gtest/gtest.h>

#include <vector>

#include "random/CRndAccu.h"
#include "random/Keystream.h"
#include "tests/common/ErrorOf.h"

namespace tavrelin {
namespace {

using testing::ErrorOf;

void SeedOneToEight(CRndAccu& bank) {
  bank.Count(8);
  for (int32_t s = 1; s <= 8; ++s) bank.Seed(s);
}

TEST(CRndAccu, SixteenDrawsComeFromTheGeneratorsInTurn) {
  CRndAccu bank;
  SeedOneToEight(bank);
  std::vector<int32_t> draws;
  for (int i = 0; i < 16; ++i) draws.push_back(bank.Random(0, 255));
  EXPECT_EQ(draws, (std::vector<int32_t>{142, 29, 172, 59, 202, 89, 232, 119, 225, 195, 165, 135,
                                         105, 4, 230, 200}));
  EXPECT_EQ(bank.Count(), 8);
}

TEST(CRndAccu, XorKeyStreamEqualsDrawsAndLeavesTheSameStates) {
  // A ninth seed goes to generator 0 again; three draws first put the draw turn at 3.
  for (std::size_t length : {0u, 1u, 5u, 13u, 64u, 1000u}) {
    CRndAccu drawn, xored;
    SeedOneToEight(drawn);
    SeedOneToEight(xored);
    for (CRndAccu* b : {&drawn, &xored}) {
      b->Seed(1234567);
      for (int i = 0; i < 3; ++i) b->Random(0, 255);
    }
    std::vector<uint8_t> expected(length), got(length, 0);
    for (auto& e : expected) e = static_cast<uint8_t>(drawn.Random(0, 255));
    xored.XorKeyStream(got);
    EXPECT_EQ(got, expected) << length;
    EXPECT_EQ(drawn.Random(0, 2147483645), xored.Random(0, 2147483645)) << length;
  }
}

TEST(CRndAccu, SeedAfterDrawsKeepsTheDrawTurn) {
  CRndAccu bank, reference;
  bank.Count(8);
  reference.Count(8);
  for (int i = 0; i < 3; ++i) bank.Random(0, 255);
  for (int32_t s = 1; s <= 8; ++s) {
    bank.Seed(s);
    reference.Seed(s);
  }
  for (int i = 0; i < 3; ++i) reference.Random(0, 255);
  EXPECT_EQ(bank.Random(0, 2147483645), reference.Random(0, 2147483645));  // generator 3
  bank.Seed(1);  // the seed turn is back at 0
  reference.Seed(1);
  EXPECT_EQ(bank.Random(0, 2147483645), reference.Random(0, 2147483645));
}

TEST(CRndAccu, StatesAfterSixteenDraws) {
  CRndAccu bank;
  SeedOneToEight(bank);
  for (int i = 0; i < 16; ++i) bank.Random(0, 255);
  // One more round of range-wide draws reveals each state: state - 1 is returned after one step,
  // so compare with generators advanced from the listed states instead.
  const std::vector<uint32_t> states = {182605794, 365211588,  547817382,  730423176,
                                        913028970, 1095631365, 1278237159, 1460842953};
  for (uint32_t s : states)
    EXPECT_EQ(bank.Random(0, 2147483645), static_cast<int32_t>(ParkMillerStep(s)) - 1);
}

TEST(CRndAccu, Errors) {
  CRndAccu empty;
  EXPECT_EQ(ErrorOf([&] { empty.Seed(1); }), 9);
  EXPECT_EQ(ErrorOf([&] { empty.Random(0, 1); }), 9);
  EXPECT_EQ(ErrorOf([&] { empty.Count(INT32_MIN); }), 6);
  EXPECT_EQ(ErrorOf([&] { empty.Count(0); }), 9);

  CRndAccu bank;
  bank.Count(8);
  for (int i = 0; i < 5; ++i) bank.Random(0, 1);
  EXPECT_EQ(ErrorOf([&] { bank.Seed(INT32_MIN); }), 6);
  bank.Count(4);  // the draw turn (5) now lies beyond the last generator, for good
  EXPECT_EQ(ErrorOf([&] { bank.Random(0, 1); }), 9);
  EXPECT_EQ(ErrorOf([&] { bank.Random(0, 1); }), 9);
  bank.Seed(1);  // the seed turn (1 after the failed call at 0) is fine
}

}  // namespace
}  // namespace tavrelin
