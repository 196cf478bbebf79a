/*
 * Converts between UTF-16 text and code-page bytes through fixed tables, and decodes UTF-8 into
 * UTF-16. The code-page functions map one code unit to one byte and back, so lengths are kept even
 * where characters are replaced.
 */
#include "AnsiCodePage.h"

#include <algorithm>

#include "Bestfit1252Table.h"

namespace tavrelin {

// The binary search relies on the table being sorted by wide. A surrogate pair is looked up as two
// separate units and so gives two bytes.
uint8_t CharToAnsi(char16_t c) noexcept {
  const auto& table = bestfit1252::kCharToByte;
  const auto* it =
      std::lower_bound(table.begin(), table.end(), c,
                       [](const bestfit1252::CharToByte& e, char16_t w) { return e.wide < w; });
  return it != table.end() && it->wide == c ? it->ansi : bestfit1252::kDefaultByte;
}

char16_t AnsiToChar(uint8_t b) noexcept { return bestfit1252::kByteToChar[b]; }

ByteArray StrToAnsi(std::u16string_view Text) {
  if (Text.size() > static_cast<std::size_t>(INT32_MAX)) RaiseOverflow();
  // Empty text gives an upper bound of -1.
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

std::u16string Utf8ToStr(std::string_view utf8, bool* valid) {
  bool clean = true;
  std::u16string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t extra = 0;
    char32_t cp = 0;
    // The smallest value that needs this many bytes. It rejects overlong forms: C0 80 decodes to
    // 0, below 0x80.
    char32_t min = 0;
    if (lead < 0x80) {
      cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, cp = lead & 0x07, min = 0x10000;
    } else {
      out.push_back(u'\xFFFD');
      clean = false;
      ++i;
      continue;
    }
    std::size_t k = 1;
    for (; k <= extra && i + k < utf8.size(); ++k) {
      const auto cont = static_cast<unsigned char>(utf8[i + k]);
      if ((cont & 0xC0) != 0x80) break;
      cp = (cp << 6) | (cont & 0x3F);
    }
    // A sequence cut short gives one U+FFFD and the byte that broke it is read again: in E2 82 41,
    // k stops at 2 and 41 still becomes 'A'.
    if (k != extra + 1 || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(u'\xFFFD');
      clean = false;
      i += k;  // skip the lead byte and the continuation bytes that belonged to it
      continue;
    }
    i += k;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  if (valid != nullptr) *valid = clean;
  return out;
}

}  // namespace tavrelin
