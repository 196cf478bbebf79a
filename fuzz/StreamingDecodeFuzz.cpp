// The streaming door against the byte-array door: BeginDecode and Transform over chunks of any
// size give what DecodeBytes gives, and BeginEncode and Transform what EncodeBytes gives. Every
// chunk is a heap block of its own size, so the sanitizer sees a write past its end. Input: the
// CipherCase fields, the chunk plan, then the container. The plan is a byte whose bits 0-2 give
// the number of chunk sizes less one, then one byte per size: below 192 as it stands, up to 254
// in steps of 64, 255 for the rest at once.

#include "fuzz/CipherCase.h"

using namespace tavrelin;
using namespace tavrelin::fuzz;
using tavrelin::testing::TransformInChunks;
using tavrelin::testing::Vec;

namespace {

std::vector<std::size_t> ReadChunkSizes(FuzzInput& In) {
  std::vector<std::size_t> sizes(In.Byte() % 8 + 1);
  for (std::size_t& s : sizes) {
    const uint8_t b = In.Byte();
    s = b < 192 ? b : b < 255 ? std::size_t{b - 191u} * 64 : SIZE_MAX;
  }
  if (std::all_of(sizes.begin(), sizes.end(), [](std::size_t s) { return s == 0; }))
    sizes.push_back(SIZE_MAX);  // empty chunks, then the rest at once
  return sizes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  FuzzInput in(Data, Size);
  const CipherCase c = CipherCase::Read(in);
  const std::vector<std::size_t> sizes = ReadChunkSizes(in);
  const std::span<const uint8_t> rest = in.Rest();
  std::vector<uint8_t> bytes(rest.begin(), rest.end());
  c.Prepare(bytes);
  const std::size_t headerSize = std::min(bytes.size(), static_cast<std::size_t>(HeaderLen));
  const std::vector<uint8_t> header(bytes.begin(), bytes.begin() + headerSize);
  const std::span<const uint8_t> body = std::span<const uint8_t>(bytes).subspan(headerSize);

  CCrypto arrays;
  c.Open(arrays);
  Verification expected;
  const ByteArray decoded = arrays.DecodeBytes(ByteArray::FromBytes(bytes), true, &expected);

  CCrypto stream;
  c.Open(stream);
  const Verification outcome = stream.BeginDecode(header);
  Require(outcome == expected, "BeginDecode judges the header as DecodeBytes does");
  if (outcome == Verification::Accepted) {
    Require(TransformInChunks(stream, body, sizes) == Vec(decoded),
            "the chunked decode equals DecodeBytes");
    // After a streamed container, the next one in the session starts its own keystream.
    Require(stream.DecodeBytes(ByteArray::FromBytes(bytes), true) == decoded,
            "DecodeBytes after a streamed decode");
  }

  // Encoding the body at the container's second, both ways.
  const int32_t stamp =
      bytes.size() >= static_cast<std::size_t>(HeaderLen) ? CipherCase::StampOf(bytes) : 0x5EED;
  CCrypto encoder([stamp] { return stamp; });
  c.Open(encoder);
  const ByteArray container = encoder.EncodeBytes(ByteArray::FromBytes(body), true);
  CCrypto streamEncoder([stamp] { return stamp; });
  c.Open(streamEncoder);
  ContainerHeader::Bytes head;
  Require(streamEncoder.BeginEncode(head), "BeginEncode in an open session");
  std::vector<uint8_t> streamed(head.begin(), head.end());
  const std::vector<uint8_t> streamedBody = TransformInChunks(streamEncoder, body, sizes);
  streamed.insert(streamed.end(), streamedBody.begin(), streamedBody.end());
  Require(streamed == Vec(container), "the chunked encode equals EncodeBytes");
  return 0;
}
