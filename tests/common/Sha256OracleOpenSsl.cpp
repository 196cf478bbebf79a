#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <fstream>

#include "Sha256Recorded.h"

namespace tavrelin::testing {

Sha256Digest StandardSha256(std::span<const uint8_t> Message) {
  Sha256Digest md;
  SHA256(Message.data(), Message.size(), md.data());

  // Keep the recording that the Windows run relies on complete and right.
  const std::optional<Sha256Digest> recorded = RecordedSha256(Message);
  if (recorded) {
    EXPECT_EQ(*recorded, md) << "Sha256Vectors.inc records another digest; the right line is\n"
                             << RecordLine(Message, md);
  } else if (const char* file = std::getenv("TAVRELIN_RECORD_SHA256")) {
    std::ofstream(file, std::ios::app) << RecordLine(Message, md) << '\n';
  } else {
    ADD_FAILURE() << "The digest of this " << Message.size()
                  << "-byte message is not recorded for the Windows tests. Add this line to "
                     "tests/common/Sha256Vectors.inc (or see Sha256Oracle.h):\n"
                  << RecordLine(Message, md);
  }
  return md;
}

}  // namespace tavrelin::testing
