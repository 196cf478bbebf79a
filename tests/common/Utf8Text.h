/*
 * Converts UTF-16 to UTF-8 in one pass: the two range checks decide whether a code unit stands
 * alone or joins the next one, and the size of the resulting code point picks one to four output
 * bytes.
 */
#pragma once

#include <string>
#include <string_view>

namespace tavrelin::testing {

inline bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// UTF-16 to UTF-8, written independently of the product's decoder. A lone surrogate becomes
// U+FFFD; Clean, when given, receives the text with that replacement made.
inline std::string ToUtf8(std::u16string_view Text, std::u16string* Clean = nullptr) {
  std::string out;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    char32_t cp = Text[i];
    if (IsHighSurrogate(Text[i]) && i + 1 < Text.size() && IsLowSurrogate(Text[i + 1])) {
      // Each half holds ten bits above its base: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (Text[i + 1] - 0xDC00u);
      if (Clean) Clean->append(Text.substr(i, 2));
      // Without this the low half would be read again, as a lone surrogate.
      ++i;
    } else {
      if (IsHighSurrogate(Text[i]) || IsLowSurrogate(Text[i])) cp = 0xFFFD;
      // Appends, so whatever Clean already held stays in front.
      if (Clean) Clean->push_back(static_cast<char16_t>(cp));
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | cp >> 6));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | cp >> 12));
      out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | cp >> 18));
      out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace tavrelin::testing
