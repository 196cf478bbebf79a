#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>

#include "common/SecretStorage.h"
#include "common/SecureWipe.h"

namespace tavrelin {

// A text that should not outlive its use in memory, such as a passphrase: SecretText in the
// UTF-16 that CCrypto::Key takes, SecretUtf8 for the bytes of a line as they are read. Its
// characters live on locked pages of their own (SecretStorage) and are overwritten whenever they
// are given up: on Assign, on growth (the outgrown pages), on Shrink (the dropped end), on Clear
// and on destruction. Never copied; a move hands the pages over and leaves the source empty.
template <typename CharT>
class BasicSecretText {
 public:
  using ViewType = std::basic_string_view<CharT>;

  BasicSecretText() noexcept = default;
  explicit BasicSecretText(ViewType Value) { Assign(Value); }
  ~BasicSecretText() = default;
  BasicSecretText(const BasicSecretText&) = delete;
  BasicSecretText& operator=(const BasicSecretText&) = delete;
  BasicSecretText(BasicSecretText&& other) noexcept
      : storage_(std::move(other.storage_)), size_(std::exchange(other.size_, 0)) {}
  BasicSecretText& operator=(BasicSecretText&& other) noexcept {
    storage_ = std::move(other.storage_);  // the old pages are wiped as they go
    size_ = std::exchange(other.size_, 0);
    return *this;
  }

  // Replaces the value; the old one is overwritten first. Value must not point into this text.
  void Assign(ViewType Value) {
    Wipe();
    size_ = 0;
    std::copy(Value.begin(), Value.end(), Extend(Value.size()));
  }

  // Appends Value (which must not point into this text).
  void Append(ViewType Value) { std::copy(Value.begin(), Value.end(), Extend(Value.size())); }

  // Room for Count more characters at the end, counted in the size at once; the pointer is valid
  // until the next change.
  CharT* Extend(std::size_t Count) {
    if (Count > Capacity() - size_) Grow(size_ + Count);  // an overflowing sum is refused there
    CharT* end = Chars() + size_;
    size_ += Count;
    return end;
  }

  // Drops characters from the end; they are overwritten.
  void Shrink(std::size_t NewSize) noexcept {
    if (NewSize >= size_) return;
    SecureWipe(Chars() + NewSize, (size_ - NewSize) * sizeof(CharT));
    size_ = NewSize;
  }

  // Overwrites the storage, then releases it: empty afterwards.
  void Clear() noexcept {
    storage_.Release();
    size_ = 0;
  }

  [[nodiscard]] ViewType View() const noexcept { return {Chars(), size_}; }
  [[nodiscard]] std::size_t Size() const noexcept { return size_; }
  [[nodiscard]] bool Empty() const noexcept { return size_ == 0; }
  // Whether the system kept the characters out of swap (false also while there are none).
  [[nodiscard]] bool Locked() const noexcept { return storage_.Locked(); }

 private:
  [[nodiscard]] CharT* Chars() const noexcept { return reinterpret_cast<CharT*>(storage_.Data()); }
  [[nodiscard]] std::size_t Capacity() const noexcept { return storage_.Size() / sizeof(CharT); }

  void Wipe() noexcept {
    if (storage_.Data() != nullptr) SecureWipe(storage_.Data(), storage_.Size());
  }

  void Grow(std::size_t Needed) {
    if (Needed < size_ || Needed > SIZE_MAX / (2 * sizeof(CharT))) throw std::bad_alloc();
    SecretStorage bigger(std::max(Needed, 2 * Capacity()) * sizeof(CharT));
    std::copy_n(Chars(), size_, reinterpret_cast<CharT*>(bigger.Data()));
    storage_ = std::move(bigger);  // the outgrown pages are wiped as they go
  }

  SecretStorage storage_;
  std::size_t size_ = 0;
};

using SecretText = BasicSecretText<char16_t>;
using SecretUtf8 = BasicSecretText<char>;

}  // namespace tavrelin
