#include "Passphrase.h"

#include "SecretMemory.h"
#include "SecureWipe.h"
#include "Utf8.h"

namespace tavrelin::cli {

// Utf8ToStr reserves a code unit per byte up front, so its result is never reallocated on the way
// and this one buffer is all that needs wiping.
Passphrase::Passphrase(std::string_view utf8) : text_(Utf8ToStr(utf8)) {
  LockPages(text_.data(), text_.capacity() * sizeof(char16_t));
}

Passphrase::~Passphrase() {
  const std::size_t bytes = text_.capacity() * sizeof(char16_t);
  const char16_t* data = text_.data();
  SecureWipe(text_);
  UnlockPages(data, bytes);
}

}  // namespace tavrelin::cli
