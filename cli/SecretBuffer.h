#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace tavrelin::cli {

// Bytes of a secret (a passphrase line as read). Its storage is locked in memory where that is
// allowed and overwritten before it is released, also the storage it outgrows.
class SecretBuffer {
 public:
  SecretBuffer() = default;
  ~SecretBuffer();
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;

  // Room for count more bytes at the end, counted in the size at once.
  char* Extend(std::size_t count);
  // Drops bytes from the end (they are overwritten).
  void Shrink(std::size_t newSize) noexcept;

  [[nodiscard]] std::string_view View() const noexcept { return {data_.get(), size_}; }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }

 private:
  void Release() noexcept;

  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

}  // namespace tavrelin::cli
