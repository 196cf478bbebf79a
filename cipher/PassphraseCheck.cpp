#include "cipher/PassphraseCheck.h"

#include "codepage/AnsiCodePage.h"

namespace tavrelin {

PassphraseWeakness CheckPassphrase(std::u16string_view Passphrase) noexcept {
  PassphraseWeakness w;
  // One code-page byte per UTF-16 code unit, as the key schedule takes it.
  w.ansiLength = Passphrase.size();
  w.lengthInGap = w.ansiLength >= kWeakLengthFirst && w.ansiLength <= kWeakLengthLast;
  for (const char16_t c : Passphrase)
    if (AnsiToChar(CharToAnsi(c)) != c) ++w.lossyCount;
  w.lossyCharacters = w.lossyCount != 0;
  return w;
}

}  // namespace tavrelin
