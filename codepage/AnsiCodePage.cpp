/*
 * Converts between UTF-16 and single bytes, one code unit to one byte: by binary search in a
 * sorted table one way, by direct index the other.
 */
#include "codepage/AnsiCodePage.h"

#include <algorithm>

#include "codepage/Bestfit1252Table.h"

namespace tavrelin {

uint8_t CharToAnsi(char16_t c) noexcept {
  const auto& table = bestfit1252::kCharToByte;
  const auto* it =
      std::lower_bound(table.begin(), table.end(), c,
                       [](const bestfit1252::CharToByte& e, char16_t w) { return e.wide < w; });
  // lower_bound stops at the first entry not below c, which may be a larger one, hence the
  // equality test.
  return it != table.end() && it->wide == c ? it->ansi : bestfit1252::kDefaultByte;
}

char16_t AnsiToChar(uint8_t b) noexcept { return bestfit1252::kByteToChar[b]; }

ByteArray StrToAnsi(std::u16string_view Text) {
  // The upper bound must fit int32_t; 3 characters give bounds 0 to 2.
  if (Text.size() > static_cast<std::size_t>(INT32_MAX)) RaiseOverflow();
  ByteArray bytes = ByteArray::WithBounds(0, static_cast<int32_t>(Text.size()) - 1);
  std::span<uint8_t> out = bytes.Bytes();
  for (std::size_t i = 0; i < Text.size(); ++i) out[i] = CharToAnsi(Text[i]);
  return bytes;
}

std::u16string AnsiToStr(const ByteArray& Bytes) {
  std::u16string text;
  text.reserve(Bytes.Length());
  for (uint8_t b : Bytes.Bytes()) text.push_back(AnsiToChar(b));
  return text;
}

}  // namespace tavrelin
