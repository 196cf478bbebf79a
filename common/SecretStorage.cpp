/*
 * Allocates whole, page-aligned pages and tries to lock them; release wipes them before unlocking
 * and freeing.
 */
#include "common/SecretStorage.h"

#include <cstdint>
#include <new>

#include "common/SecureMemory.h"
#include "common/SecureWipe.h"

namespace tavrelin {

SecretStorage::SecretStorage(std::size_t bytes) {
  if (bytes == 0) return;
  const std::size_t page = MemoryPageSize();
  if (bytes > SIZE_MAX - page) throw std::bad_alloc();
  // With 4096-byte pages, 1 gives 4096 and 4097 gives 8192; the check above keeps the sum from
  // wrapping.
  size_ = (bytes + page - 1) / page * page;
  data_ = static_cast<std::byte*>(::operator new (size_, std::align_val_t{page}));
  locked_ = LockMemory(data_, size_);
}

void SecretStorage::Release() noexcept {
  if (data_ == nullptr) return;
  SecureWipe(data_, size_);
  if (locked_) UnlockMemory(data_, size_);
  ::operator delete (data_, std::align_val_t{MemoryPageSize()});
  // With data_ null, a later Release, such as the destructor's, returns at once.
  data_ = nullptr;
  size_ = 0;
  locked_ = false;
}

}  // namespace tavrelin
