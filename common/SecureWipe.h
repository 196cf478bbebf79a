#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace tavrelin {

// Overwrites memory with a store the optimiser may not remove (the memory is about to be released,
// which is exactly when a plain memset would be dropped).
inline void SecureWipe(void* data, std::size_t size) noexcept {
  if (size == 0) return;
  // A full-speed memset that the compiler must keep: the empty asm (GCC and clang, on every
  // platform we build for) claims to read the memory, so the stores before it cannot be dropped.
  std::memset(data, 0, size);
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

// Overwrites the stack just below the caller's frame, where the functions it has just called had
// theirs: what a cipher kernel spilled from its registers, a digest's message schedule of the
// passphrase. No one of them can tell what its compiler put there, so the caller that made the
// calls wipes after them. Deep enough for the unoptimised build's frames.
inline constexpr std::size_t kStackWipeBytes = std::size_t{16} << 10;
[[gnu::noinline]] inline void WipeStack() noexcept {
  unsigned char below[kStackWipeBytes];
  SecureWipe(below, sizeof below);
}

template <typename CharT>
void SecureWipe(std::basic_string<CharT>& text) noexcept {
  // The whole capacity, not just the size: an earlier, longer value may still sit beyond the end.
  SecureWipe(text.data(), text.capacity() * sizeof(CharT));
  text.clear();
}

template <typename T>
void SecureWipe(std::vector<T>& items) noexcept {
  SecureWipe(items.data(), items.capacity() * sizeof(T));
  items.clear();
}

}  // namespace tavrelin
