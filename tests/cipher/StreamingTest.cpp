/*
 * Holds the chunked calls to the result of the whole-array calls, and checks that a header cut
 * short is turned away without touching the session.
 */
#include <gtest/gtest.h>

#include "tests/common/CipherTestSupport.h"

namespace tavrelin {
namespace {

using namespace tavrelin::testing;

TEST(Streaming, ChunkedFormEqualsTheByteArrayForm) {
  const std::vector<uint8_t> input = Pattern(200003);
  const std::vector<uint8_t> expected = Vec(EncodeWith(u"stream", Bytes(input), 31337));

  // The sizes repeat until the data ends: the list starting with 4093 runs twice, then 4093, 1 and
  // a last chunk cut to 56643 bytes. 1 << 20 exceeds the input, so everything goes through in one
  // call.
  for (const std::vector<std::size_t>& sizes :
       std::vector<std::vector<std::size_t>>{{1}, {7}, {8}, {9}, {4093, 1, 65536, 3}, {1 << 20}}) {
    const std::vector<uint8_t> container = StreamEncodeWith(u"stream", input, 31337, sizes);
    ASSERT_EQ(container, expected) << sizes[0];
    const Streamed decoded = StreamDecodeWith(u"stream", container, sizes);
    ASSERT_EQ(decoded.outcome, Verification::Accepted);
    ASSERT_EQ(decoded.bytes, input) << sizes[0];
  }
}

TEST(Streaming, ShortHeaderIsNoContainer) {
  CCrypto crypto;
  crypto.CreateSession();
  const ContainerHeader before = crypto.Header();
  // One byte less than the 36 of a full header.
  const std::vector<uint8_t> partial(35, 0xAB);
  EXPECT_EQ(crypto.BeginDecode(partial), Verification::NoContainer);
  EXPECT_EQ(crypto.Header(), before);
}

}  // namespace
}  // namespace tavrelin
