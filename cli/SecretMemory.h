#pragma once

#include <cstddef>

namespace tavrelin::cli {

// No core dump of this process, and no attaching to it by other processes of the same user
// (PR_SET_DUMPABLE 0, RLIMIT_CORE 0): a passphrase must not end up in a file.
void KeepSecretsOutOfDumps() noexcept;

// Keeps the pages of a secret out of swap where the limits allow it; failure is harmless.
void LockPages(const void* data, std::size_t size) noexcept;
void UnlockPages(const void* data, std::size_t size) noexcept;

}  // namespace tavrelin::cli
