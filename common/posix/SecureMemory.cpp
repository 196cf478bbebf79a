#include "common/SecureMemory.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tavrelin {

void KeepSecretsOutOfDumps() noexcept {
  // PR_SET_DUMPABLE 0 also closes /proc/PID/mem and ptrace to other processes of the user.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
}

std::size_t MemoryPageSize() noexcept {
  static const std::size_t size = [] {
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : std::size_t{4096};
  }();
  return size;
}

bool LockMemory(void* data, std::size_t size) noexcept {
  if (size == 0) return true;
  // Even where locking is not allowed, a core dump made despite KeepSecretsOutOfDumps (by a
  // debugger, say) should leave these pages out.
  ::madvise(data, size, MADV_DONTDUMP);
  return ::mlock(data, size) == 0;
}

void UnlockMemory(void* data, std::size_t size) noexcept {
  if (size == 0) return;
  ::munlock(data, size);
  ::madvise(data, size, MADV_DODUMP);
}

}  // namespace tavrelin
