#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tavrelin {

// The eight words H0..H7 of a digest, each with the same 32 bits as the standard's unsigned word.
using DigestWords = std::array<int32_t, 8>;

// SHA-256 of a text. Each UTF-16 code unit contributes its low 8 bits as one message byte.
// Texts of 56 to 63 characters are digested in a single block whose last two words are replaced
// by the bit length (the value existing containers depend on); all other lengths give the
// standard digest.
class CSHA {
 public:
  [[nodiscard]] DigestWords SHA256(std::u16string_view Message) const;
};

}  // namespace tavrelin
