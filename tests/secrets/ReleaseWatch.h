#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace tavrelin::testing {

// While a watch lives, every heap block that goes back to the allocator is searched, just before
// it goes, for the watched byte patterns: a secret found there would stay readable in freed
// memory. It works through this test program's own operator new and delete, so everything the
// program releases passes by it. One watch at a time; the patterns must outlive it.
class ReleaseWatch {
 public:
  explicit ReleaseWatch(std::initializer_list<std::string_view> Patterns);
  ~ReleaseWatch();
  ReleaseWatch(const ReleaseWatch&) = delete;
  ReleaseWatch& operator=(const ReleaseWatch&) = delete;

  // Blocks released so far, and those of them that held a pattern.
  [[nodiscard]] std::size_t Released() const noexcept;
  [[nodiscard]] std::size_t Hits() const noexcept;
};

// True when Bytes hold any of the patterns.
[[nodiscard]] bool HoldsAny(std::span<const std::byte> Bytes,
                            std::initializer_list<std::string_view> Patterns);

// The code units of Text as they lie in memory.
[[nodiscard]] std::string MemoryOf(std::u16string_view Text);

}  // namespace tavrelin::testing
