#include <gtest/gtest.h>

#include "cipher/PassphraseCheck.h"
#include "tests/common/CipherTestSupport.h"

namespace tavrelin {
namespace {

using namespace tavrelin::testing;

// The verifier and the first keystream bytes a passphrase gives at a stamp.
struct Keyed {
  std::vector<uint8_t> verifier, keystream;
};

Keyed KeyedAt(int32_t stamp, std::u16string_view passphrase) {
  const std::vector<uint8_t> c =
      Vec(EncodeWith(passphrase, Bytes(std::vector<uint8_t>(16)), stamp));
  return {{c.begin(), c.begin() + 32}, {c.begin() + 36, c.end()}};
}

// The length rule is not taken on trust: a length is in the gap exactly when the cipher itself
// lets a changed last character or a changed high stamp byte go unnoticed.
TEST(PassphraseCheck, TheLengthGapIsWhereTheCipherIgnoresBytes) {
  const int32_t stamp = 0x12345678;
  for (std::size_t n = 40; n <= 72; ++n) {
    const std::u16string a(n, u'a');
    std::u16string b = a;
    b.back() = u'b';
    const Keyed ka = KeyedAt(stamp, a), kb = KeyedAt(stamp, b);
    const bool ignored = ka.verifier == kb.verifier || ka.keystream == kb.keystream ||
                         ka.keystream == KeyedAt(stamp + (1 << 24), a).keystream;
    EXPECT_EQ(CheckPassphrase(a).lengthInGap, ignored) << n;
    EXPECT_EQ(CheckPassphrase(a).ansiLength, n);
  }
}

TEST(PassphraseCheck, CharactersOutsideTheCodePageAreLossy) {
  // Both become "??????": one opens what the other encrypted.
  EXPECT_EQ(KeyedAt(1, u"пароль").verifier, KeyedAt(1, u"секрет").verifier);
  EXPECT_TRUE(CheckPassphrase(u"пароль").lossyCharacters);
  EXPECT_TRUE(CheckPassphrase(u"pass\u0141").lossyCharacters);  // best fit: 'L'
  // The count the dialog's question names: each such code unit, a repeated one too.
  EXPECT_EQ(CheckPassphrase(u"пароль").lossyCount, 6u);
  EXPECT_EQ(CheckPassphrase(u"a\u0141b\u0141c").lossyCount, 2u);
  EXPECT_EQ(CheckPassphrase(u"Grüße \u20AC").lossyCount, 0u);
  for (std::u16string_view fine : {u"", u"grüße", u"Preis 5 \u20AC", u"\u0081"}) {
    EXPECT_FALSE(CheckPassphrase(fine).lossyCharacters) << std::string(fine.begin(), fine.end());
    EXPECT_FALSE(CheckPassphrase(fine).Weak());
  }
  EXPECT_TRUE(CheckPassphrase(std::u16string(60, u'x')).Weak());
}

}  // namespace
}  // namespace tavrelin
