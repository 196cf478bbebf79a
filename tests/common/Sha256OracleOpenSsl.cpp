/*
 * Computes digests with OpenSSL and, inside a running test, compares each with the recorded table.
 * It defines the same Sha256Bytes as the table-only variant, so a test binary can link just one of
 * the two.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <fstream>

#include "tests/common/Sha256Recorded.h"
#include "tests/common/StandardDigest.h"

namespace tavrelin::testing {

std::vector<uint8_t> Sha256Bytes(const std::vector<uint8_t>& message) {
  std::vector<uint8_t> md(SHA256_DIGEST_LENGTH);
  SHA256(message.data(), message.size(), md.data());

  // Inside a test, keep the recording that the Windows run relies on complete and right.
  if (::testing::UnitTest::GetInstance()->current_test_info() == nullptr) return md;
  const std::optional<std::vector<uint8_t>> recorded = RecordedSha256(message);
  if (recorded) {
    EXPECT_EQ(*recorded, md) << "Sha256Vectors.inc records another digest; the right line is\n"
                             << RecordLine(message, md);
  } else if (const char* file = std::getenv("TAVRELIN_RECORD_SHA256")) {
    // The temporary stream closes at the end of the statement, so each line is written out at
    // once. The table is compiled in, so a message hashed twice is appended twice.
    std::ofstream(file, std::ios::app) << RecordLine(message, md) << '\n';
  } else {
    // Not fatal: the test fails but goes on with the right digest.
    ADD_FAILURE() << "The digest of this " << message.size()
                  << "-byte message is not recorded for the Windows tests. Add this line to "
                     "tests/common/Sha256Vectors.inc (or see StandardDigest.h):\n"
                  << RecordLine(message, md);
  }
  return md;
}

}  // namespace tavrelin::testing
