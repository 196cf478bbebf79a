/*
 * Exercises CCrypto through its session cycle: CreateSession, then Key, then encoding or decoding.
 * A container is a 36-byte header followed by a body as long as the input, and it keeps the
 * input's lower bound. Decoding reports its outcome apart from the returned bytes, because a
 * refusal also returns an array. The injected clock supplies the header's time stamp, which the
 * object moves forward when the clock stands still.
 */
#include <gtest/gtest.h>

#include "tests/common/CipherTestSupport.h"
#include "tests/common/ErrorOf.h"

namespace tavrelin {
namespace {

using namespace tavrelin::testing;

TEST(CCrypto, RoundTripsKeepTheLowerBound) {
  for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 3u << 20}) {
    for (int32_t lb : {0, 5, -3}) {
      const ByteArray input = Bytes(Pattern(n, static_cast<uint32_t>(n)), lb);
      const ByteArray container = EncodeWith(u"Tr\u00E4ume", input);
      ASSERT_EQ(container.LBound(), lb);
      ASSERT_EQ(container.Length(), n + 36);
      const Decoded d = DecodeWith(u"Tr\u00E4ume", container);
      EXPECT_EQ(d.outcome, Verification::Accepted);
      EXPECT_EQ(d.bytes, input) << n << " " << lb;
    }
  }
}

TEST(CCrypto, BoundsTable) {
  const ByteArray input = Bytes({1, 2, 3, 4, 5}, 5);
  const ByteArray container = EncodeWith(u"pw", input);
  // Five input bytes plus the 36-byte header make 41 elements, so the indexes run from 5 to 45.
  EXPECT_EQ(container.LBound(), 5);
  EXPECT_EQ(container.UBound(), 45);
  const ContainerHeader::Bytes header = HeaderWith(u"pw", 1766400000);
  for (int32_t i = 0; i < 36; ++i) EXPECT_EQ(container[5 + i], header[static_cast<std::size_t>(i)]);

  const Decoded wrong = DecodeWith(u"PW", container);
  EXPECT_EQ(wrong.outcome, Verification::WrongPassphrase);
  // A refusal returns one zero byte at index 0; it does not take over the container's lower bound
  // of 5.
  EXPECT_EQ(wrong.bytes, Bytes({0}, 0));

  // The refusal array looks like a genuine one-byte 0x00; the outcome tells them apart.
  const Decoded zero = DecodeWith(u"pw", EncodeWith(u"pw", Bytes({0})));
  EXPECT_EQ(zero.outcome, Verification::Accepted);
  EXPECT_EQ(zero.bytes, wrong.bytes);
}

TEST(CCrypto, HeaderOnlyAndShortContainers) {
  const ByteArray empty = EncodeWith(u"pw", Bytes({}, 3));
  EXPECT_EQ(empty.LBound(), 3);
  EXPECT_EQ(empty.UBound(), 38);
  const Decoded d = DecodeWith(u"pw", empty);
  EXPECT_EQ(d.outcome, Verification::Accepted);
  ASSERT_TRUE(d.bytes.Allocated());
  EXPECT_EQ(d.bytes.LBound(), 3);
  EXPECT_EQ(d.bytes.UBound(), 2);

  // 35 bytes is one short of a full header, the longest input that still counts as no container.
  for (std::size_t n : {0u, 1u, 35u}) {
    const std::vector<uint8_t> whole = Vec(empty);
    const std::vector<uint8_t> shortInput(whole.begin(), whole.begin() + static_cast<long>(n));
    const Decoded s = DecodeWith(u"pw", Bytes(shortInput));
    EXPECT_EQ(s.outcome, Verification::NoContainer) << n;
    EXPECT_EQ(s.bytes, Bytes({0}));
  }

  // At the lowest lower bound an empty array would end below the smallest index.
  EXPECT_THROW(static_cast<void>(ByteArray::FromBytes({}, INT32_MIN)), RuntimeError);
  // The 36 header bytes fit at this bound, but the decoded empty array would need an upper bound
  // of INT32_MIN - 1. A wrong passphrase is therefore still reported as an outcome, while the
  // right one raises error 6.
  const ByteArray lowest = ByteArray::FromBytes(empty.Bytes(), INT32_MIN);
  EXPECT_EQ(DecodeWith(u"PW", lowest).outcome, Verification::WrongPassphrase);
  EXPECT_EQ(ErrorOf([&] { DecodeWith(u"pw", lowest); }), 6);
}

TEST(CCrypto, WrongPassphraseLeavesTheContainersHeaderInTheSession) {
  const ByteArray container = EncodeWith(u"right", Bytes(Pattern(10)), 123456);
  CCrypto crypto;
  crypto.CreateSession();
  crypto.Key(u"wrong");
  Verification outcome;
  crypto.DecodeBytes(container, false, &outcome);
  EXPECT_EQ(outcome, Verification::WrongPassphrase);
  // DecodeBytes loads the container's header into the session before refusing, so the stamp read
  // here is the container's 123456, not the clock's time.
  EXPECT_EQ(crypto.Header().TimeStamp, 123456);
  const auto header = crypto.Header().ToBytes();
  EXPECT_TRUE(std::equal(header.begin(), header.end(), container.Bytes().begin()));
}

TEST(CCrypto, ClosedSessionGivesUnallocatedArrays) {
  CCrypto crypto;
  EXPECT_FALSE(crypto.EncodeBytes(Bytes({1}), true).Allocated());
  EXPECT_FALSE(crypto.DecodeBytes(Bytes(Pattern(40)), true).Allocated());
  EXPECT_EQ(crypto.EncodeString(u"abc", true), u"");
  crypto.Key(u"dropped");
  crypto.CloseSession();
  // Closing an already closed session is allowed, and the object can be opened again afterwards.
  crypto.CloseSession();
  crypto.CreateSession();
  crypto.CloseSession();
  EXPECT_FALSE(crypto.EncodeBytes(Bytes({1}), true).Allocated());

  crypto.CreateSession();
  // In an open session an unallocated input raises error 9, whereas a closed session returns an
  // unallocated array without raising.
  EXPECT_EQ(ErrorOf([&] { crypto.EncodeBytes(ByteArray(), true); }), 9);
}

TEST(CCrypto, EveryContainerOpensWithTheSessionsPassphrase) {
  const ByteArray x = Bytes(Pattern(300, 1)), y = Bytes(Pattern(300, 2));
  CCrypto crypto([] { return 99; });  // the same second for everything

  crypto.CreateSession();  // no Key: the empty passphrase
  const ByteArray noKey = crypto.EncodeBytes(x, true);
  EXPECT_EQ(DecodeWith(u"", noKey).bytes, x);

  crypto.CreateSession();
  crypto.Key(u"pw");
  const ByteArray first = crypto.EncodeBytes(x, true);
  const ByteArray second = crypto.EncodeBytes(y, true);
  const ByteArray third = crypto.EncodeBytes(x, true);
  EXPECT_EQ(DecodeWith(u"pw", first).bytes, x);
  EXPECT_EQ(DecodeWith(u"pw", second).bytes, y);
  EXPECT_EQ(DecodeWith(u"pw", third).bytes, x);
  // The input and the clock are the same for both, so the difference comes from the stamp having
  // been advanced between the calls.
  EXPECT_NE(Vec(first), Vec(third));  // a time stamp is never used twice in a session

  // After a decode, accepted or refused, an encode in the same session still opens.
  const ByteArray other = EncodeWith(u"other", x);
  // The first container is accepted and the other refused. Decoding leaves the container's header
  // in the session, so the encode that follows must build its own from the session's passphrase;
  // Key is not called again.
  for (const ByteArray* container : {&first, &other}) {
    crypto.CreateSession();
    crypto.Key(u"pw");
    crypto.DecodeBytes(*container, true);
    EXPECT_EQ(DecodeWith(u"pw", crypto.EncodeBytes(y, true)).bytes, y);
  }
}

TEST(CCrypto, SessionsOfOneObjectNeverShareAKeystream) {
  // A batch opens one session per file on one object, often several in the same second.
  CCrypto crypto([] { return 5000; });
  const ByteArray x = Bytes(Pattern(64));
  std::vector<int32_t> stamps;
  for (int i = 0; i < 3; ++i) {
    crypto.CreateSession();
    crypto.Key(u"pw");
    const ByteArray container = crypto.EncodeBytes(x, true);
    stamps.push_back(crypto.Header().TimeStamp);
    EXPECT_EQ(DecodeWith(u"pw", container).bytes, x);
  }
  // With the clock fixed at 5000, each stamp is one above the last. The last stamp used must
  // therefore outlive CreateSession, or all three sessions would start at 5000.
  EXPECT_EQ(stamps, (std::vector<int32_t>{5000, 5001, 5002}));

  // Decoding sessions take no stamp away; the clock moving on is taken as it is.
  int32_t now = 7000;
  // The clock captures now by reference, so the later assignment of 7100 is what the third session
  // sees.
  CCrypto later([&now] { return now; });
  later.CreateSession();
  later.Key(u"pw");
  const ByteArray first = later.EncodeBytes(x, true);
  later.CreateSession();
  later.Key(u"pw");
  EXPECT_EQ(DecodeWith(u"pw", first).bytes, x);
  later.DecodeBytes(first, true);
  now = 7100;
  later.CreateSession();
  later.Key(u"pw");
  later.EncodeBytes(x, true);
  EXPECT_EQ(later.Header().TimeStamp, 7100);
}

TEST(CCrypto, BodyIsNotChecked) {
  ByteArray container = EncodeWith(u"pw", Bytes(Pattern(64)));
  // Index 40 is body offset 4, after the 36 header bytes. The flipped bits reappear in plaintext
  // byte 4 alone, and the outcome stays Accepted because it depends on the header.
  container[40] ^= 0x5A;
  const Decoded d = DecodeWith(u"pw", container);
  EXPECT_EQ(d.outcome, Verification::Accepted);
  std::vector<uint8_t> expected = Pattern(64);
  expected[4] ^= 0x5A;
  EXPECT_EQ(Vec(d.bytes), expected);
}

TEST(CCrypto, WipeCleanDoesNotChangeResults) {
  const ByteArray input = Bytes(Pattern(77));
  // Two objects with equal clocks are needed: a second encode on one object would get a later
  // stamp and differ for that reason.
  CCrypto a([] { return 7; }), b([] { return 7; });
  a.CreateSession();
  b.CreateSession();
  a.Key(u"k");
  b.Key(u"k");
  EXPECT_EQ(a.EncodeBytes(input, true), b.EncodeBytes(input, false));
}

TEST(CCrypto, StringForms) {
  CCrypto crypto([] { return 4711; });
  crypto.CreateSession();
  crypto.Key(u"pw");
  const std::u16string container = crypto.EncodeString(u"Gr\u00FC\u00DFe \u20AC", true);
  // The text has seven characters and takes one byte for each, the euro sign included; the
  // container string holds one character per byte, 43 in total.
  EXPECT_EQ(container.size(), 36u + 7u);
  crypto.CreateSession();
  crypto.Key(u"pw");
  EXPECT_EQ(crypto.DecodeString(container, true), u"Gr\u00FC\u00DFe \u20AC");
  crypto.Key(u"nope");
  Verification outcome;
  // A refusal comes back as a single NUL character, not as empty text, so the expected string is
  // built with an explicit length.
  EXPECT_EQ(crypto.DecodeString(container, true, &outcome), std::u16string(1, u'\0'));
  EXPECT_EQ(outcome, Verification::WrongPassphrase);
}

}  // namespace
}  // namespace tavrelin
