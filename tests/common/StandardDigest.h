#pragma once

#include <openssl/sha.h>

#include <cstdint>
#include <vector>

#include "CSHA.h"

namespace tavrelin::testing {

// The standard SHA-256 digest from an independent implementation, as bytes and as words.
inline std::vector<uint8_t> Sha256Bytes(const std::vector<uint8_t>& message) {
  std::vector<uint8_t> md(SHA256_DIGEST_LENGTH);
  SHA256(message.data(), message.size(), md.data());
  return md;
}

inline DigestWords WordsOf(const std::vector<uint8_t>& md) {
  DigestWords w;
  for (std::size_t k = 0; k < 8; ++k)
    w[k] = static_cast<int32_t>(uint32_t{md[4 * k]} << 24 | uint32_t{md[4 * k + 1]} << 16 |
                                uint32_t{md[4 * k + 2]} << 8 | uint32_t{md[4 * k + 3]});
  return w;
}

}  // namespace tavrelin::testing
