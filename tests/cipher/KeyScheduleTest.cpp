#include <gtest/gtest.h>

#include "CipherTestSupport.h"

namespace tavrelin {
namespace {

using namespace tavrelin::testing;

ByteArray EncodeAt(int32_t stamp, std::u16string_view passphrase,
                   const std::vector<uint8_t>& input) {
  CCrypto crypto([stamp] { return stamp; });
  crypto.CreateSession();
  crypto.Key(passphrase);
  ByteArray out = crypto.EncodeBytes(Bytes(input), true);
  crypto.CloseSession();
  return out;
}

// The salted message T0 T1 P 0x00 T2 T3 as the digest sees it, built independently.
std::vector<uint8_t> SaltedDigestInput(int32_t stamp, const std::vector<uint8_t>& pass) {
  const auto u = static_cast<uint32_t>(stamp);
  std::vector<uint8_t> m = {DigestByte(static_cast<uint8_t>(u)),
                            DigestByte(static_cast<uint8_t>(u >> 8))};
  for (uint8_t p : pass) m.push_back(DigestByte(p));
  m.push_back(0);
  m.push_back(DigestByte(static_cast<uint8_t>(u >> 16)));
  m.push_back(DigestByte(static_cast<uint8_t>(u >> 24)));
  return m;
}

TEST(KeySchedule, VerifierIsTheStandardDigestWithEachWordLittleEndian) {
  for (std::u16string_view pass : {u"", u"abc", u"correct horse battery staple"}) {
    const ByteArray c = EncodeAt(1700000000, pass, {1, 2, 3});
    std::vector<uint8_t> message(pass.begin(), pass.end());
    const std::vector<uint8_t> md = Sha256Bytes(message);
    for (std::size_t i = 0; i < 32; ++i)
      EXPECT_EQ(c[static_cast<int32_t>(i)], md[(i / 4) * 4 + 3 - i % 4]) << i;
    for (std::size_t i = 0; i < 4; ++i)  // the stamp, little-endian
      EXPECT_EQ(c[32 + static_cast<int32_t>(i)], static_cast<uint8_t>(1700000000u >> (8 * i)));
  }
}

TEST(KeySchedule, KeystreamComesFromTheSaltedDigestOfStampAndPassphrase) {
  // Stamp bytes that Windows-1252 maps beyond U+00FF (0x80 is hashed as 0xAC) and ones it keeps
  // (0x81); passphrases up to 50 bytes, where both digests are standard.
  struct Case {
    int32_t stamp;
    std::u16string pass;
  };
  const Case cases[] = {{0x12345680, u"secret"},
                        {static_cast<int32_t>(0x8F819D80), u"p\u00E4ss"},
                        {0x00000081, u""},
                        {-2, u"\u20AC uro"},
                        {0x7F80A0FF, std::u16string(50, u'x')}};
  const std::vector<uint8_t> input = Pattern(100);
  for (const Case& c : cases) {
    const ByteArray pass = StrToAnsi(c.pass);
    const DigestWords seeds = StandardDigestWords(SaltedDigestInput(c.stamp, Vec(pass)));
    const std::vector<uint8_t> ks = KeystreamOf(seeds, input.size());
    const ByteArray container = EncodeAt(c.stamp, c.pass, input);
    for (std::size_t k = 0; k < input.size(); ++k)
      ASSERT_EQ(container[36 + static_cast<int32_t>(k)], input[k] ^ ks[k]) << std::hex << c.stamp;
  }
}

TEST(KeySchedule, StampByte0x80IsHashedAs0xAC) {
  const std::vector<uint8_t> input = Pattern(64);
  const ByteArray a = EncodeAt(0x01020380, u"k", input);
  const ByteArray b = EncodeAt(0x010203AC, u"k", input);
  const ByteArray c = EncodeAt(0x01020381, u"k", input);
  EXPECT_TRUE(std::equal(a.Bytes().begin() + 36, a.Bytes().end(), b.Bytes().begin() + 36));
  EXPECT_FALSE(std::equal(a.Bytes().begin() + 36, a.Bytes().end(), c.Bytes().begin() + 36));
}

TEST(KeySchedule, LongPassphrasesFollowTheDigestsOneBlockRule) {
  // 51..58 bytes make a salted message of 56..63 bytes: not the standard digest of it.
  const CSHA sha;
  const std::vector<uint8_t> input = Pattern(40);
  for (std::size_t n : {51u, 55u, 56u, 58u, 59u, 63u, 64u}) {
    const std::u16string pass(n, u'q');
    const std::vector<uint8_t> salted = SaltedDigestInput(77777, std::vector<uint8_t>(n, 'q'));
    const DigestWords seeds = sha.SHA256(std::u16string(salted.begin(), salted.end()));
    const bool oneBlock = salted.size() >= 56 && salted.size() <= 63;
    EXPECT_EQ(seeds == StandardDigestWords(salted), !oneBlock) << n;
    const std::vector<uint8_t> ks = KeystreamOf(seeds, input.size());
    const ByteArray container = EncodeAt(77777, pass, input);
    for (std::size_t k = 0; k < input.size(); ++k)
      ASSERT_EQ(container[36 + static_cast<int32_t>(k)], input[k] ^ ks[k]) << n;
  }
}

TEST(KeySchedule, UnrepresentableCharactersAreTheirSubstitute) {
  const std::vector<uint8_t> input = Pattern(20);
  const ByteArray container = EncodeAt(5000, u"\u0141\u221E\u4E00", input);
  CCrypto crypto;
  crypto.CreateSession();
  crypto.Key(u"L8?");
  Verification outcome;
  const ByteArray plain = crypto.DecodeBytes(container, true, &outcome);
  EXPECT_EQ(outcome, Verification::Accepted);
  EXPECT_EQ(Vec(plain), input);
}

TEST(KeySchedule, SameSecondSamePassphraseGivesTheSameKeystream) {
  const std::vector<uint8_t> x = Pattern(50, 1), y = Pattern(50, 2);
  const ByteArray a = EncodeAt(42, u"pw", x), b = EncodeAt(42, u"pw", y);
  for (int32_t k = 0; k < 50; ++k) EXPECT_EQ(a[36 + k] ^ b[36 + k], x[k] ^ y[k]);
}

TEST(KeySchedule, UnusableSeedWordsAreNeverWrittenAndRefusedOnDecode) {
  // With "pw", the stamp 1987398577 makes seed word 7 equal 2147483647 (found by search).
  constexpr int32_t kBadStamp = 1987398577;
  const ByteArray pass = StrToAnsi(u"pw");
  const DigestWords bad = StandardDigestWords(SaltedDigestInput(kBadStamp, Vec(pass)));
  ASSERT_EQ(bad[7], 2147483647);

  const std::vector<uint8_t> input = Pattern(33);
  const ByteArray container = EncodeAt(kBadStamp, u"pw", input);
  CCrypto reader;
  reader.CreateSession();
  reader.Key(u"pw");
  Verification outcome;
  EXPECT_EQ(Vec(reader.DecodeBytes(container, true, &outcome)), input);
  EXPECT_EQ(outcome, Verification::Accepted);
  EXPECT_EQ(reader.Header().TimeStamp, kBadStamp + 1);  // the next second

  // A container that carries the stamp anyway is refused with its own reason.
  ContainerHeader forged = reader.Header();
  forged.TimeStamp = kBadStamp;
  const auto header = forged.ToBytes();
  std::vector<uint8_t> bytes(header.begin(), header.end());
  bytes.insert(bytes.end(), input.begin(), input.end());
  EXPECT_EQ(Vec(reader.DecodeBytes(Bytes(bytes), true, &outcome)), std::vector<uint8_t>{0});
  EXPECT_EQ(outcome, Verification::Undecodable);
}

}  // namespace
}  // namespace tavrelin
