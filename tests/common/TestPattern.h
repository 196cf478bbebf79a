#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrelin::testing {

// Bytes that differ from input to input (by seed) and from place to place, cheap to make again
// for a comparison.
inline std::vector<uint8_t> Pattern(std::size_t n, uint32_t seed = 1) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return v;
}

}  // namespace tavrelin::testing
