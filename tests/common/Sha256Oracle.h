#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "CSHA.h"

namespace tavrelin::testing {

using Sha256Digest = std::array<uint8_t, 32>;

// The standard SHA-256 digest of a message, from outside this project: OpenSSL where the tests
// are built with it (Linux), else the digests that an OpenSSL run recorded in
// Sha256Vectors.inc (Windows, where there is no OpenSSL for the cross compiler).
//
// An OpenSSL run also checks the recording: a message that is not recorded, or recorded with
// another digest, fails the test. Run the tests with TAVRELIN_RECORD_SHA256=FILE to have the
// missing lines appended to FILE instead, then merge them with
//   sort -u FILE tests/common/Sha256Vectors.inc -o tests/common/Sha256Vectors.inc
[[nodiscard]] Sha256Digest StandardSha256(std::span<const uint8_t> Message);

// The same digest as the eight big-endian words that CSHA returns.
[[nodiscard]] DigestWords StandardDigestWords(std::span<const uint8_t> Message);

}  // namespace tavrelin::testing
