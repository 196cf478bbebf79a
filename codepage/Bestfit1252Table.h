/*
 * Declares the lookup tables between UTF-16 units and single bytes, one indexed directly, one
 * searched by wide.
 */
#pragma once

#include <array>
#include <cstdint>

namespace tavrelin::bestfit1252 {

struct CharToByte {
  char16_t wide;
  uint8_t ansi;
};

inline constexpr uint8_t kDefaultByte = 0x3f;  // '?'

extern const std::array<char16_t, 256> kByteToChar;
extern const std::array<CharToByte, 698> kCharToByte;  // sorted by wide

}  // namespace tavrelin::bestfit1252
