#include "common/SecureMemory.h"

// WebAssembly: the module's memory is one array of the page's, with no swap of its own to keep
// pages out of and no dumps to turn off. Secrets are still wiped where they are released.

namespace tavrelin {

void KeepSecretsOutOfDumps() noexcept {}

// Nothing is locked, so the granularity only keeps each secret on blocks of its own.
std::size_t MemoryPageSize() noexcept { return 4096; }

bool LockMemory(void*, std::size_t) noexcept { return false; }

void UnlockMemory(void*, std::size_t) noexcept {}

}  // namespace tavrelin
