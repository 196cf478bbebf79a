#pragma once

#include <string>
#include <string_view>

#include "SecureWipe.h"

namespace tavrelin {

// A text that should not outlive its use in memory, such as a passphrase. Its storage is
// overwritten before it is reused or handed back to the allocator: on Assign, on Clear and on
// destruction. It cannot be copied or moved, so no second copy is left behind unwiped.
class SecretText {
 public:
  SecretText() = default;
  ~SecretText() { Clear(); }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;

  // Value must not point into this text.
  void Assign(std::u16string_view Value) {
    Clear();
    text_.assign(Value);
  }

  // Overwrites the storage, then releases it: empty afterwards.
  void Clear() noexcept {
    SecureWipe(text_);
    std::u16string().swap(text_);
  }

  [[nodiscard]] std::u16string_view View() const noexcept { return text_; }

 private:
  std::u16string text_;
};

}  // namespace tavrelin
