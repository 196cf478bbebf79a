#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrelin::testing {

// The digest recorded for Message in Sha256Vectors.inc, if there is one.
[[nodiscard]] std::optional<std::vector<uint8_t>> RecordedSha256(
    const std::vector<uint8_t>& Message);

// The line of Sha256Vectors.inc that records Digest for Message.
[[nodiscard]] std::string RecordLine(const std::vector<uint8_t>& Message,
                                     const std::vector<uint8_t>& Digest);

}  // namespace tavrelin::testing
