#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <memory>
#include <string>

#include "common/SecretText.h"
#include "common/SecureMemory.h"
#include "tests/secrets/ReleaseWatch.h"

namespace tavrelin {
namespace {

using testing::HoldsAny;
using testing::MemoryOf;
using testing::ReleaseWatch;

const std::u16string kFirst = u"erstes recht langes Geheimnis";
const std::u16string kShort = u"kurz";
// Longer than a page in UTF-16, so that taking it outgrows the first page.
const std::u16string kLong = std::u16string(2500, u'L') + u"anges Geheimnis am Ende";

// Every byte of the storage behind a secret, also beyond its size.
template <typename CharT>
std::span<const std::byte> StorageOf(const BasicSecretText<CharT>& secret) {
  return {reinterpret_cast<const std::byte*>(secret.View().data()), MemoryPageSize()};
}

TEST(ReleaseWatch, SeesASecretLeftInAReleasedBlock) {
  const std::string pattern = MemoryOf(kFirst);
  auto plain = std::make_unique<std::u16string>(kFirst);
  ReleaseWatch watch({pattern});
  plain.reset();
  EXPECT_EQ(watch.Hits(), 1u);
}

TEST(SecretText, NoValueIsLeftInTheBlocksItReleases) {
  const std::string first = MemoryOf(kFirst), tail = MemoryOf(kLong.substr(kLong.size() - 30));
  ReleaseWatch watch({first, tail});
  {
    SecretText secret;
    secret.Assign(kFirst);
    secret.Append(kLong);  // outgrows the first page, which goes
    EXPECT_TRUE(secret.View().starts_with(kFirst) && secret.View().ends_with(kLong));
    secret.Clear();  // the second block goes
    secret.Assign(kLong);
  }  // and the third
  EXPECT_GE(watch.Released(), 3u);
  EXPECT_EQ(watch.Hits(), 0u);
}

TEST(SecretText, AValueGivenUpInPlaceIsOverwritten) {
  SecretText secret;
  secret.Assign(kFirst);
  secret.Assign(kShort);  // the same page, the longer old value under the new one
  EXPECT_EQ(secret.View(), kShort);
  EXPECT_FALSE(HoldsAny(StorageOf(secret), {MemoryOf(kFirst.substr(kShort.size()))}));

  SecretUtf8 line;
  std::copy_n("passphrase\r", 11, line.Extend(11));
  line.Shrink(10);
  EXPECT_EQ(line.View(), "passphrase");
  EXPECT_EQ(StorageOf(line)[10], std::byte{0});
}

TEST(SecretText, NoCharacterLivesInTheObjectItself) {
  const std::string pattern = MemoryOf(kShort);
  alignas(SecretText) std::array<std::byte, sizeof(SecretText)> storage{};
  SecretText* secret = std::construct_at(reinterpret_cast<SecretText*>(storage.data()));
  secret->Assign(kShort);
  EXPECT_EQ(secret->View(), kShort);
  EXPECT_FALSE(HoldsAny(storage, {pattern}));
  std::destroy_at(secret);
}

TEST(SecretText, AMoveHandsThePagesOver) {
  SecretText a(kFirst);
  const char16_t* pages = a.View().data();
  SecretText b(std::move(a));
  EXPECT_TRUE(a.Empty());  // NOLINT(bugprone-use-after-move): a moved-from secret is empty
  EXPECT_EQ(b.View(), kFirst);
  EXPECT_EQ(b.View().data(), pages);
  b = SecretText(kShort);
  EXPECT_EQ(b.View(), kShort);
}

// Locked memory of this process in kB, as the kernel counts it.
long LockedKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmLck:")) return std::stol(line.substr(6));
  return -1;
}

TEST(SecretText, EachSecretIsLockedOnPagesOfItsOwn) {
  const long before = LockedKilobytes();
  SecretText a(kFirst);
  SecretUtf8 b("zweites Geheimnis");
  if (!a.Locked()) GTEST_SKIP() << "this system allows no locked memory";
  // AddressSanitizer's mlock succeeds without locking anything.
  if (LockedKilobytes() == before) GTEST_SKIP() << "locked memory is not counted here";
  const auto page = static_cast<long>(MemoryPageSize() / 1024);
  EXPECT_EQ(LockedKilobytes() - before, 2 * page);
  // Releasing one secret's page leaves the other locked: they share none.
  a.Clear();
  EXPECT_FALSE(a.Locked());
  EXPECT_TRUE(b.Locked());
  EXPECT_EQ(LockedKilobytes() - before, page);
  b.Clear();
  EXPECT_EQ(LockedKilobytes(), before);
}

}  // namespace
}  // namespace tavrelin
