#pragma once

#include <cstddef>
#include <string_view>

namespace tavrelin {

// What makes a passphrase weaker than it looks in this format. Decryption accepts every
// passphrase all the same, since existing files depend on them; encryption warns.
struct PassphraseWeakness {
  // Its length in code-page bytes.
  std::size_t ansiLength = 0;
  // 52 to 63 bytes: the digest's one-block rule for messages of 56 to 63 bytes drops what follows
  // the 56th byte, so part of the time stamp (52..58), the last characters (55..58) or characters
  // that the verifier should check (57..63) never count.
  bool lengthInGap = false;
  // Characters that the code page cannot hold become a substitute ('?' or a best-fit letter), so
  // other words of the same shape open the file too.
  bool lossyCharacters = false;
  // How many of its characters (UTF-16 code units) become a substitute.
  std::size_t lossyCount = 0;

  [[nodiscard]] bool Weak() const noexcept { return lengthInGap || lossyCharacters; }
};

// The shortest and longest lengths (code-page bytes) that fall into the gap.
inline constexpr std::size_t kWeakLengthFirst = 52;
inline constexpr std::size_t kWeakLengthLast = 63;

[[nodiscard]] PassphraseWeakness CheckPassphrase(std::u16string_view Passphrase) noexcept;

}  // namespace tavrelin
