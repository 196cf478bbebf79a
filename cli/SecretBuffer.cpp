/*
 * Grows a byte buffer by moving its contents into larger locked storage. Growth and destruction
 * both go through Release, which wipes the block before unlocking and freeing it.
 */
#include "SecretBuffer.h"

#include <algorithm>

#include "SecretMemory.h"
#include "SecureWipe.h"

namespace tavrelin::cli {

SecretBuffer::~SecretBuffer() { Release(); }

char* SecretBuffer::Extend(std::size_t count) {
  if (size_ + count > capacity_) {
    // At least doubles: with 256 bytes full, one more gives max(256, 512, 257) = 512.
    const std::size_t capacity = std::max({std::size_t{256}, 2 * capacity_, size_ + count});
    auto bigger = std::make_unique<char[]>(capacity);
    LockPages(bigger.get(), capacity);
    std::copy_n(data_.get(), size_, bigger.get());
    // Release sets size_ to 0, so the count is kept across it.
    const std::size_t size = size_;
    Release();
    data_ = std::move(bigger);
    capacity_ = capacity;
    size_ = size;
  }
  char* end = data_.get() + size_;
  size_ += count;
  return end;
}

void SecretBuffer::Shrink(std::size_t newSize) noexcept {
  if (newSize >= size_) return;
  SecureWipe(data_.get() + newSize, size_ - newSize);
  size_ = newSize;
}

void SecretBuffer::Release() noexcept {
  if (!data_) return;
  SecureWipe(data_.get(), capacity_);
  UnlockPages(data_.get(), capacity_);
  data_.reset();
  capacity_ = size_ = 0;
}

}  // namespace tavrelin::cli
