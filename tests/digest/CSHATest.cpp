/*
 * Checks CSHA against an independent SHA-256 over the low byte of each code unit. The two agree
 * for the lengths tried outside 56 to 63 characters; inside that range CSHA has a digest of its
 * own, pinned here by fixed words and by which inputs change it.
 */
#include <gtest/gtest.h>

#include <string>

#include "digest/CSHA.h"
#include "tests/common/StandardDigest.h"

namespace tavrelin {
namespace {

// The standard digest of the low bytes of a text, as words, from an independent implementation.
DigestWords OpenSslWords(std::u16string_view text) {
  std::vector<uint8_t> bytes;
  for (char16_t c : text) bytes.push_back(static_cast<uint8_t>(c & 0xFF));
  return testing::WordsOf(testing::Sha256Bytes(bytes));
}

std::u16string TextOfLength(std::size_t n) {
  std::u16string text;
  // From i = 2 the unit passes 255 (269, low byte 13), so the high byte's removal is exercised
  // too.
  for (std::size_t i = 0; i < n; ++i) text.push_back(static_cast<char16_t>((i * 131 + 7) % 65536));
  return text;
}

TEST(CSHA, StandardDigestForEveryLengthOutsideTheOneBlockRange) {
  const CSHA sha;
  for (std::size_t n = 0; n <= 300; ++n) {
    // Standard padding adds at least nine bytes: 55 + 9 fills one 64-byte block, 56 + 9 needs a
    // second.
    if (n >= 56 && n <= 63) continue;
    const std::u16string text = TextOfLength(n);
    EXPECT_EQ(sha.SHA256(text), OpenSslWords(text)) << "length " << n;
  }
}

TEST(CSHA, KnownVectors) {
  const CSHA sha;
  const DigestWords abc = sha.SHA256(u"abc");
  EXPECT_EQ(abc[0], -1166534977);  // 0xBA7816BF
  EXPECT_EQ(static_cast<uint32_t>(abc[7]), 0xF20015ADu);
  EXPECT_EQ(static_cast<uint32_t>(sha.SHA256(u"")[0]), 0xE3B0C442u);
}

TEST(CSHA, FiftySixToSixtyThreeCharactersTakeOneBlockWithTheLengthOverwritingTheTail) {
  const CSHA sha;
  const DigestWords words = sha.SHA256(std::u16string(56, u'a'));
  const DigestWords expected = {
      0x5E8AF709, static_cast<int32_t>(0xCC57A501), 0x191FFF4F, 0x65FA1220,
      0x3AECF76F, static_cast<int32_t>(0x80A44AFC), 0x77519B03, static_cast<int32_t>(0x9A056C1E)};
  EXPECT_EQ(words, expected);
  EXPECT_NE(words, OpenSslWords(std::u16string(56, u'a')));

  // Only the first 56 low bytes and the length count.
  for (std::size_t n = 56; n <= 63; ++n) {
    std::u16string a = TextOfLength(n), b = a;
    // At n = 56 nothing changes and b equals a; from 57 on only the tail differs.
    for (std::size_t i = 56; i < n; ++i) b[i] = u'z';
    EXPECT_EQ(sha.SHA256(a), sha.SHA256(b)) << n;
    EXPECT_NE(sha.SHA256(a), OpenSslWords(a)) << n;
  }
  // Both start with the same 56 bytes, so the length alone separates them.
  EXPECT_NE(sha.SHA256(std::u16string(56, u'a')), sha.SHA256(std::u16string(57, u'a')));
}

TEST(CSHA, OnlyTheLowByteOfEachCodeUnitCounts) {
  const CSHA sha;
  // Both texts reduce to the bytes E4 AC.
  EXPECT_EQ(sha.SHA256(u"\u00E4\u20AC"), sha.SHA256(u"\u01E4\u00AC"));
  // The explicit length keeps the embedded null, where a bare literal would end.
  EXPECT_EQ(sha.SHA256(std::u16string(u"a\0b", 3)), OpenSslWords(std::u16string(u"a\0b", 3)));
  EXPECT_NE(sha.SHA256(std::u16string(u"a\0b", 3)), sha.SHA256(u"ab"));
}

}  // namespace
}  // namespace tavrelin
