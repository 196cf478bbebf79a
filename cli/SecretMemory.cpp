/*
 * Wraps the system calls that turn off core dumps and lock or unlock memory pages; their results
 * are dropped, so callers learn of no failure.
 */
#include "SecretMemory.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace tavrelin::cli {

void KeepSecretsOutOfDumps() noexcept {
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
}

void LockPages(const void* data, std::size_t size) noexcept {
  if (size != 0) ::mlock(data, size);
}

void UnlockPages(const void* data, std::size_t size) noexcept {
  if (size != 0) ::munlock(data, size);
}

}  // namespace tavrelin::cli
