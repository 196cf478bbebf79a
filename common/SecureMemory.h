#pragma once

#include <cstddef>

namespace tavrelin {

// The operating system's side of keeping secrets out of files: swap, core dumps, other processes.
// One implementation per platform (posix/SecureMemory.cpp here), chosen by the build.

// No core dump of this process, and no attaching to it by other processes of the same user.
// Each front end calls it once at start, before any passphrase is in memory.
void KeepSecretsOutOfDumps() noexcept;

// The granularity of LockMemory: a secret on pages of its own can be locked and unlocked without
// touching anything else.
[[nodiscard]] std::size_t MemoryPageSize() noexcept;

// Keeps whole pages out of swap (and out of core dumps where the system can say so). False when
// the limits do not allow it, which is harmless: the secret is still wiped.
[[nodiscard]] bool LockMemory(void* data, std::size_t size) noexcept;
void UnlockMemory(void* data, std::size_t size) noexcept;

}  // namespace tavrelin
