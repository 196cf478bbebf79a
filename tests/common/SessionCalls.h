#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "cipher/CCrypto.h"

namespace tavrelin::testing {

inline ByteArray Bytes(std::vector<uint8_t> v, int32_t lb = 0) {
  return ByteArray::FromBytes(v, lb);
}

inline std::vector<uint8_t> Vec(const ByteArray& a) { return {a.Bytes().begin(), a.Bytes().end()}; }

// The container of Input that a session of its own makes at the second Stamp.
inline ByteArray EncodeWith(std::u16string_view Passphrase, const ByteArray& Input,
                            int32_t Stamp = 1766400000) {
  CCrypto crypto([Stamp] { return Stamp; });
  crypto.CreateSession();
  crypto.Key(Passphrase);
  return crypto.EncodeBytes(Input, true);
}

// The header such a session writes.
inline ContainerHeader::Bytes HeaderWith(std::u16string_view Passphrase, int32_t Stamp) {
  CCrypto crypto([Stamp] { return Stamp; });
  crypto.CreateSession();
  crypto.Key(Passphrase);
  return crypto.Header().ToBytes();
}

struct Decoded {
  ByteArray bytes;
  Verification outcome = Verification::NoContainer;
};

// What a session of its own keyed with Passphrase decodes from Container.
inline Decoded DecodeWith(std::u16string_view Passphrase, const ByteArray& Container) {
  CCrypto crypto;
  crypto.CreateSession();
  crypto.Key(Passphrase);
  Decoded d;
  d.bytes = crypto.DecodeBytes(Container, true, &d.outcome);
  return d;
}

// Data through Step (a call on a std::span<uint8_t>) in consecutive chunks whose sizes cycle
// through Sizes (at least one of them not 0). Each chunk is copied into a block of exactly its
// size, so that a sanitizer sees a write past its end.
template <class Step>
std::vector<uint8_t> InChunks(std::span<const uint8_t> Data, const std::vector<std::size_t>& Sizes,
                              Step&& step) {
  std::vector<uint8_t> out;
  out.reserve(Data.size());
  std::size_t at = 0;
  for (std::size_t i = 0; at < Data.size(); ++i) {
    const std::size_t n = std::min(Sizes[i % Sizes.size()], Data.size() - at);
    std::vector<uint8_t> chunk(Data.begin() + static_cast<std::ptrdiff_t>(at),
                               Data.begin() + static_cast<std::ptrdiff_t>(at + n));
    step(std::span<uint8_t>(chunk));
    out.insert(out.end(), chunk.begin(), chunk.end());
    at += n;
  }
  return out;
}

inline std::vector<uint8_t> TransformInChunks(CCrypto& Crypto, std::span<const uint8_t> Data,
                                              const std::vector<std::size_t>& Sizes) {
  return InChunks(Data, Sizes, [&Crypto](std::span<uint8_t> chunk) { Crypto.Transform(chunk); });
}

// The container that the streaming door of a session of its own makes of Input at the second
// Stamp, the body in chunks of the given Sizes.
inline std::vector<uint8_t> StreamEncodeWith(std::u16string_view Passphrase,
                                             std::span<const uint8_t> Input, int32_t Stamp,
                                             const std::vector<std::size_t>& Sizes) {
  CCrypto crypto([Stamp] { return Stamp; });
  crypto.CreateSession();
  crypto.Key(Passphrase);
  ContainerHeader::Bytes header{};
  if (!crypto.BeginEncode(header)) return {};
  std::vector<uint8_t> container(header.begin(), header.end());
  const std::vector<uint8_t> body = TransformInChunks(crypto, Input, Sizes);
  container.insert(container.end(), body.begin(), body.end());
  return container;
}

struct Streamed {
  std::vector<uint8_t> bytes;  // the decoded body; empty unless accepted
  Verification outcome = Verification::NoContainer;
};

// What the streaming door of a session of its own keyed with Passphrase makes of Container: the
// judgement of its first 36 bytes (or fewer), then the body in chunks of the given Sizes.
inline Streamed StreamDecodeWith(std::u16string_view Passphrase, std::span<const uint8_t> Container,
                                 const std::vector<std::size_t>& Sizes) {
  CCrypto crypto;
  crypto.CreateSession();
  crypto.Key(Passphrase);
  const std::size_t head = std::min(Container.size(), static_cast<std::size_t>(HeaderLen));
  Streamed s;
  s.outcome = crypto.BeginDecode(Container.first(head));
  if (s.outcome == Verification::Accepted)
    s.bytes = TransformInChunks(crypto, Container.subspan(head), Sizes);
  return s;
}

}  // namespace tavrelin::testing
