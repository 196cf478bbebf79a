#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "ReleaseWatch.h"
#include "SecretText.h"

namespace tavrelin {
namespace {

using testing::HoldsAny;
using testing::MemoryOf;
using testing::ReleaseWatch;

const std::u16string kFirst = u"erstes recht langes Geheimnis";
const std::u16string kSecond = u"zweites, noch etwas längeres Geheimnis";
const std::u16string kShort = u"kurz";  // fits into the string object itself

TEST(ReleaseWatch, SeesASecretLeftInAReleasedBlock) {
  const std::string pattern = MemoryOf(kFirst);
  auto plain = std::make_unique<std::u16string>(kFirst);
  ReleaseWatch watch({pattern});
  plain.reset();
  EXPECT_EQ(watch.Hits(), 1u);
}

TEST(SecretText, NoValueIsLeftInTheBlocksItReleases) {
  const std::string first = MemoryOf(kFirst), second = MemoryOf(kSecond);
  ReleaseWatch watch({first, second});
  {
    SecretText secret;
    secret.Assign(kFirst);
    secret.Assign(kSecond);  // the first value's block goes
    secret.Clear();          // the second's
    secret.Assign(kFirst);
  }  // and the first's again
  EXPECT_GE(watch.Released(), 3u);
  EXPECT_EQ(watch.Hits(), 0u);
}

TEST(SecretText, AShortValueIsWipedFromTheObjectItself) {
  const std::string pattern = MemoryOf(kShort);
  alignas(SecretText) std::array<std::byte, sizeof(SecretText)> storage{};
  SecretText* secret = std::construct_at(reinterpret_cast<SecretText*>(storage.data()));
  secret->Assign(kShort);
  EXPECT_EQ(secret->View(), kShort);
  ASSERT_TRUE(HoldsAny(storage, {pattern}));
  secret->Clear();
  EXPECT_TRUE(secret->View().empty());
  EXPECT_FALSE(HoldsAny(storage, {pattern}));
  secret->Assign(kShort);
  std::destroy_at(secret);
  EXPECT_FALSE(HoldsAny(storage, {pattern}));
}

}  // namespace
}  // namespace tavrelin
