#include <gtest/gtest.h>

#include "Sha256Recorded.h"

namespace tavrelin::testing {

Sha256Digest StandardSha256(std::span<const uint8_t> Message) {
  const std::optional<Sha256Digest> recorded = RecordedSha256(Message);
  if (recorded) return *recorded;
  ADD_FAILURE() << "No recorded digest for this " << Message.size()
                << "-byte message: run the tests once with OpenSSL (see Sha256Oracle.h)";
  return {};
}

}  // namespace tavrelin::testing
