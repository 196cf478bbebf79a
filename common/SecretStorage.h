#pragma once

#include <cstddef>
#include <utility>

namespace tavrelin {

// Raw storage for a secret: whole pages of its own, so that locking them in memory (where the
// limits allow it) touches nothing else and unlocking them cannot unlock another secret's page.
// Overwritten before it goes back to the allocator. Movable (the pages change owner, nothing is
// copied), not copyable.
class SecretStorage {
 public:
  SecretStorage() noexcept = default;
  // At least bytes bytes, rounded up to whole pages; none for 0.
  explicit SecretStorage(std::size_t bytes);
  ~SecretStorage() { Release(); }
  SecretStorage(const SecretStorage&) = delete;
  SecretStorage& operator=(const SecretStorage&) = delete;
  SecretStorage(SecretStorage&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        locked_(std::exchange(other.locked_, false)) {}
  SecretStorage& operator=(SecretStorage&& other) noexcept {
    if (this != &other) {
      Release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      locked_ = std::exchange(other.locked_, false);
    }
    return *this;
  }

  [[nodiscard]] std::byte* Data() const noexcept { return data_; }
  [[nodiscard]] std::size_t Size() const noexcept { return size_; }
  // False when the system refused to lock the pages (the storage is still wiped).
  [[nodiscard]] bool Locked() const noexcept { return locked_; }

  // Overwrites every byte, unlocks and frees the pages: no storage afterwards.
  void Release() noexcept;

 private:
  std::byte* data_ = nullptr;
  std::size_t size_ = 0;
  bool locked_ = false;
};

}  // namespace tavrelin
