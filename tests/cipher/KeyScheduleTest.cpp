/*
 * Checks containers byte by byte against values worked out here from the passphrase and the stamp.
 * In a container from EncodeWith, bytes 0 to 31 are the verifier, 32 to 35 the stamp, and the rest
 * is the input XORed with a keystream. The expected keystream takes its own path: the salted
 * message, its digest, the digest's eight words as seeds, then KeystreamOf. Fixed stamps replace
 * the clock, so each container can be repeated.
 */
#include <gtest/gtest.h>

#include "tests/common/CipherTestSupport.h"
#include "tests/common/StandardDigest.h"

namespace tavrelin {
namespace {

using namespace tavrelin::testing;

TEST(KeySchedule, VerifierIsTheStandardDigestWithEachWordLittleEndian) {
  for (std::u16string_view pass : {u"", u"abc", u"correct horse battery staple"}) {
    const ByteArray c = EncodeWith(pass, Bytes({1, 2, 3}), 1700000000);
    std::vector<uint8_t> message(pass.begin(), pass.end());
    const std::vector<uint8_t> md = Sha256Bytes(message);
    // Reverses the bytes inside each four-byte word: i = 0 reads md[3], i = 5 reads md[6].
    for (std::size_t i = 0; i < 32; ++i)
      EXPECT_EQ(c[static_cast<int32_t>(i)], md[(i / 4) * 4 + 3 - i % 4]) << i;
    // 1700000000 is 0x6553F100, so bytes 32 to 35 are 00 F1 53 65.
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
  // Taken low byte first, 0x12345680 puts 0x80 and 0x56 before the passphrase, and 0x34 and 0x12
  // after its zero byte. 0x8F819D80 needs the cast because it exceeds int32_t and braces reject a
  // narrowing constant.
  const Case cases[] = {{0x12345680, u"secret"},
                        {static_cast<int32_t>(0x8F819D80), u"p\u00E4ss"},
                        {0x00000081, u""},
                        {-2, u"\u20AC uro"},
                        {0x7F80A0FF, std::u16string(50, u'x')}};
  const std::vector<uint8_t> input = Pattern(100);
  for (const Case& c : cases) {
    const ByteArray pass = StrToAnsi(c.pass);
    // The passphrase enters as its ANSI bytes: U+20AC is the single byte 0x80, which the digest
    // then sees as 0xAC.
    const DigestWords seeds = WordsOf(Sha256Bytes(SaltedDigestInput(c.stamp, Vec(pass))));
    const std::vector<uint8_t> ks = KeystreamOf(seeds, input.size());
    const ByteArray container = EncodeWith(c.pass, Bytes(input), c.stamp);
    for (std::size_t k = 0; k < input.size(); ++k)
      ASSERT_EQ(container[36 + static_cast<int32_t>(k)], input[k] ^ ks[k]) << std::hex << c.stamp;
  }
}

TEST(KeySchedule, StampByte0x80IsHashedAs0xAC) {
  const std::vector<uint8_t> input = Pattern(64);
  const ByteArray a = EncodeWith(u"k", Bytes(input), 0x01020380);
  const ByteArray b = EncodeWith(u"k", Bytes(input), 0x010203AC);
  const ByteArray c = EncodeWith(u"k", Bytes(input), 0x01020381);
  // Compared from byte 36 on, because the stamps themselves differ at byte 32.
  EXPECT_TRUE(std::equal(a.Bytes().begin() + 36, a.Bytes().end(), b.Bytes().begin() + 36));
  EXPECT_FALSE(std::equal(a.Bytes().begin() + 36, a.Bytes().end(), c.Bytes().begin() + 36));
}

TEST(KeySchedule, LongPassphrasesFollowTheDigestsOneBlockRule) {
  // 51..58 bytes make a salted message of 56..63 bytes: not the standard digest of it.
  const CSHA sha;
  const std::vector<uint8_t> input = Pattern(40);
  // The salt adds five bytes, so 51 gives 56 and 58 gives 63, the two ends of the range. 59 gives
  // 64, where the digest is the standard one again.
  for (std::size_t n : {51u, 55u, 56u, 58u, 59u, 63u, 64u}) {
    const std::u16string pass(n, u'q');
    const std::vector<uint8_t> salted = SaltedDigestInput(77777, std::vector<uint8_t>(n, 'q'));
    // The seeds come from CSHA itself, as the standard digest has other words for 56 to 63 bytes.
    // Each byte widens to one character of the same value.
    const DigestWords seeds = sha.SHA256(std::u16string(salted.begin(), salted.end()));
    const bool oneBlock = salted.size() >= 56 && salted.size() <= 63;
    EXPECT_EQ(seeds == WordsOf(Sha256Bytes(salted)), !oneBlock) << n;
    const std::vector<uint8_t> ks = KeystreamOf(seeds, input.size());
    const ByteArray container = EncodeWith(pass, Bytes(input), 77777);
    for (std::size_t k = 0; k < input.size(); ++k)
      ASSERT_EQ(container[36 + static_cast<int32_t>(k)], input[k] ^ ks[k]) << n;
  }
}

TEST(KeySchedule, UnrepresentableCharactersAreTheirSubstitute) {
  const std::vector<uint8_t> input = Pattern(20);
  const ByteArray container = EncodeWith(u"\u0141\u221E\u4E00", Bytes(input), 5000);
  const Decoded d = DecodeWith(u"L8?", container);
  EXPECT_EQ(d.outcome, Verification::Accepted);
  EXPECT_EQ(Vec(d.bytes), input);
}

TEST(KeySchedule, SameSecondSamePassphraseGivesTheSameKeystream) {
  const std::vector<uint8_t> x = Pattern(50, 1), y = Pattern(50, 2);
  const ByteArray a = EncodeWith(u"pw", Bytes(x), 42), b = EncodeWith(u"pw", Bytes(y), 42);
  // Both bodies are XORed with the same keystream, so it cancels out and leaves the XOR of the two
  // inputs.
  for (int32_t k = 0; k < 50; ++k) EXPECT_EQ(a[36 + k] ^ b[36 + k], x[k] ^ y[k]);
}

TEST(KeySchedule, UnusableSeedWordsAreNeverWrittenAndRefusedOnDecode) {
  // Stamps that give "pw" a seed word the generators cannot take reproducibly (found by search):
  // 2147483647 and -2147483647 lead to the zero state, -1 reseeds from the clock, -2147483648
  // has no absolute value.
  struct Case {
    int32_t stamp;
    std::size_t word;
    int32_t value;
  };
  for (const Case& c : {Case{1987398577, 7, 2147483647}, Case{13497680, 2, -1},
                        Case{290662376, 0, -2147483647}, Case{727976279, 6, INT32_MIN}}) {
    SCOPED_TRACE(c.value);
    const ByteArray pass = StrToAnsi(u"pw");
    const DigestWords bad = WordsOf(Sha256Bytes(SaltedDigestInput(c.stamp, Vec(pass))));
    // Guards the table: with any other word here, the checks below would run on an ordinary stamp
    // and prove nothing about this value.
    ASSERT_EQ(bad[c.word], c.value);

    const std::vector<uint8_t> input = Pattern(33);
    const ByteArray container = EncodeWith(u"pw", Bytes(input), c.stamp);
    CCrypto reader;
    reader.CreateSession();
    reader.Key(u"pw");
    Verification outcome;
    EXPECT_EQ(Vec(reader.DecodeBytes(container, true, &outcome)), input);
    EXPECT_EQ(outcome, Verification::Accepted);
    // Decoding puts the container's stamp into the reader's header, which shows the second that
    // the encoder really used.
    EXPECT_EQ(reader.Header().TimeStamp, c.stamp + 1);  // the next second

    // A container that carries the stamp anyway is refused with its own reason.
    ContainerHeader forged = reader.Header();
    // Only the stamp changes. The verifier still fits "pw", so the refusal must come from the seed
    // word and not from a wrong passphrase. The body can stay unencrypted because a refused
    // container yields just one zero byte.
    forged.TimeStamp = c.stamp;
    const auto header = forged.ToBytes();
    std::vector<uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), input.begin(), input.end());
    EXPECT_EQ(Vec(reader.DecodeBytes(Bytes(bytes), true, &outcome)), std::vector<uint8_t>{0});
    EXPECT_EQ(outcome, Verification::Undecodable);
  }
}

}  // namespace
}  // namespace tavrelin
