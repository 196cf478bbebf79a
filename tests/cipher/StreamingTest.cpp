#include <gtest/gtest.h>

#include "CipherTestSupport.h"

namespace tavrelin {
namespace {

using namespace tavrelin::testing;

// Feeds data through Transform in chunks of the given sizes, cycling through them.
void TransformInChunks(CCrypto& crypto, std::vector<uint8_t>& data,
                       const std::vector<std::size_t>& sizes) {
  std::size_t at = 0, i = 0;
  while (at < data.size()) {
    const std::size_t n = std::min(sizes[i++ % sizes.size()], data.size() - at);
    crypto.Transform(std::span<uint8_t>(data).subspan(at, n));
    at += n;
  }
}

TEST(Streaming, ChunkedFormEqualsTheByteArrayForm) {
  const std::vector<uint8_t> input = Pattern(200003);
  CCrypto arrays([] { return 31337; });
  arrays.CreateSession();
  arrays.Key(u"stream");
  const std::vector<uint8_t> expected = Vec(arrays.EncodeBytes(Bytes(input), true));

  for (const std::vector<std::size_t>& sizes :
       std::vector<std::vector<std::size_t>>{{1}, {7}, {8}, {9}, {4093, 1, 65536, 3}, {1 << 20}}) {
    CCrypto crypto([] { return 31337; });
    crypto.CreateSession();
    crypto.Key(u"stream");
    ContainerHeader::Bytes header;
    ASSERT_TRUE(crypto.BeginEncode(header));
    std::vector<uint8_t> body = input;
    TransformInChunks(crypto, body, sizes);
    std::vector<uint8_t> container(header.begin(), header.end());
    container.insert(container.end(), body.begin(), body.end());
    ASSERT_EQ(container, expected) << sizes[0];

    CCrypto decoder;
    decoder.CreateSession();
    decoder.Key(u"stream");
    ASSERT_EQ(decoder.BeginDecode(header), Verification::Accepted);
    TransformInChunks(decoder, body, sizes);
    ASSERT_EQ(body, input);
  }
}

TEST(Streaming, ShortHeaderIsNoContainer) {
  CCrypto crypto;
  crypto.CreateSession();
  const ContainerHeader before = crypto.Header();
  const std::vector<uint8_t> partial(35, 0xAB);
  EXPECT_EQ(crypto.BeginDecode(partial), Verification::NoContainer);
  EXPECT_EQ(crypto.Header(), before);
}

}  // namespace
}  // namespace tavrelin
