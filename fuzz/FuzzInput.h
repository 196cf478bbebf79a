#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

namespace tavrelin::fuzz {

// Reads the fields a target needs from the front of libFuzzer's input. Past the end a byte
// reads as 0 and a text stops short, so every input is a valid case.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* Data, std::size_t Size) : rest_(Data, Size) {}

  uint8_t Byte() {
    if (rest_.empty()) return 0;
    const uint8_t b = rest_.front();
    rest_ = rest_.subspan(1);
    return b;
  }

  int32_t Word() {
    uint32_t u = 0;
    for (unsigned i = 0; i < 4; ++i) u |= static_cast<uint32_t>(Byte()) << (8 * i);
    return static_cast<int32_t>(u);
  }

  // Up to Units code units, little-endian.
  std::u16string Text(std::size_t Units) {
    std::u16string text;
    while (text.size() < Units && rest_.size() >= 2) {
      text.push_back(static_cast<char16_t>(rest_[0] | rest_[1] << 8));
      rest_ = rest_.subspan(2);
    }
    return text;
  }

  std::span<const uint8_t> Rest() {
    const std::span<const uint8_t> all = rest_;
    rest_ = {};
    return all;
  }

 private:
  std::span<const uint8_t> rest_;
};

// A broken property is a finding: abort so that libFuzzer keeps the input.
inline void Require(bool Holds, const char* What) {
  if (Holds) return;
  std::fprintf(stderr, "property broken: %s\n", What);
  std::abort();
}

// All code units of Text as UTF-16 little-endian bytes, the inverse of FuzzInput::Text.
inline std::string Utf16Bytes(std::u16string_view Text) {
  std::string bytes;
  for (char16_t c : Text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

}  // namespace tavrelin::fuzz
