#include "common/SecureMemory.h"

#include <windows.h>

namespace tavrelin {

void KeepSecretsOutOfDumps() noexcept {
  // No crash dialog, and no report with a memory dump sent on its way: a crash just ends.
  ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
}

std::size_t MemoryPageSize() noexcept {
  static const std::size_t size = [] {
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    return info.dwPageSize > 0 ? static_cast<std::size_t>(info.dwPageSize) : std::size_t{4096};
  }();
  return size;
}

bool LockMemory(void* data, std::size_t size) noexcept {
  return size == 0 || ::VirtualLock(data, size) != 0;
}

void UnlockMemory(void* data, std::size_t size) noexcept {
  if (size != 0) ::VirtualUnlock(data, size);
}

}  // namespace tavrelin
