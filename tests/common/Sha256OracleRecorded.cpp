/*
 * Answers from the recorded table alone, so a message missing there fails the test.
 */
#include <gtest/gtest.h>

#include "tests/common/Sha256Recorded.h"
#include "tests/common/StandardDigest.h"

namespace tavrelin::testing {

std::vector<uint8_t> Sha256Bytes(const std::vector<uint8_t>& message) {
  const std::optional<std::vector<uint8_t>> recorded = RecordedSha256(message);
  if (recorded) return *recorded;
  ADD_FAILURE() << "No recorded digest for this " << message.size()
                << "-byte message: run the tests once with OpenSSL (see StandardDigest.h)";
  // Full digest length, so that callers indexing all 32 bytes stay in bounds after the failure.
  return std::vector<uint8_t>(32);
}

}  // namespace tavrelin::testing
