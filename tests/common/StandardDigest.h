#pragma once

#include <cstdint>
#include <vector>

#include "digest/CSHA.h"

namespace tavrelin::testing {

// The standard SHA-256 digest from an independent implementation: OpenSSL where the tests are
// built with it (Linux), else the digests that an OpenSSL run recorded in Sha256Vectors.inc
// (Windows, where there is no OpenSSL for the cross compiler).
//
// Inside a test, OpenSSL's answer is also checked against the recording: a message that is not
// recorded, or recorded with another digest, fails the test. Run the tests with
// TAVRELIN_RECORD_SHA256=FILE to have the missing lines appended to FILE instead, then merge them:
//   sort -u FILE tests/common/Sha256Vectors.inc -o tests/common/Sha256Vectors.inc
[[nodiscard]] std::vector<uint8_t> Sha256Bytes(const std::vector<uint8_t>& message);

inline DigestWords WordsOf(const std::vector<uint8_t>& md) {
  DigestWords w;
  for (std::size_t k = 0; k < 8; ++k)
    w[k] = static_cast<int32_t>(uint32_t{md[4 * k]} << 24 | uint32_t{md[4 * k + 1]} << 16 |
                                uint32_t{md[4 * k + 2]} << 8 | uint32_t{md[4 * k + 3]});
  return w;
}

}  // namespace tavrelin::testing
