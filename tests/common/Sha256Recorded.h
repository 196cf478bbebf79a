#pragma once

#include <optional>
#include <string>

#include "Sha256Oracle.h"

namespace tavrelin::testing {

// The digest recorded for Message in Sha256Vectors.inc, if there is one.
[[nodiscard]] std::optional<Sha256Digest> RecordedSha256(std::span<const uint8_t> Message);

// The line of Sha256Vectors.inc that records Digest for Message.
[[nodiscard]] std::string RecordLine(std::span<const uint8_t> Message, const Sha256Digest& Digest);

}  // namespace tavrelin::testing
