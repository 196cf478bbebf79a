#pragma once

#include <string>
#include <string_view>

namespace tavrelin {

namespace utf8 {

// Both directions below; with surrogates, a surrogate code unit without its partner stands as the
// three bytes of its code point (WTF-8), so that any UTF-16 name goes there and back unchanged.
inline std::u16string ToStr(std::string_view utf8, bool* valid, bool surrogates) {
  if (valid) *valid = true;
  std::u16string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t extra = 0;
    char32_t cp = 0;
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
      if (valid) *valid = false;
      out.push_back(u'\xFFFD');
      ++i;
      continue;
    }
    std::size_t k = 1;
    for (; k <= extra && i + k < utf8.size(); ++k) {
      const auto cont = static_cast<unsigned char>(utf8[i + k]);
      if ((cont & 0xC0) != 0x80) break;
      cp = (cp << 6) | (cont & 0x3F);
    }
    if (k != extra + 1 || cp < min || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF && !surrogates)) {
      if (valid) *valid = false;
      out.push_back(u'\xFFFD');
      i += k;  // skip the lead byte and the continuation bytes that belonged to it
      continue;
    }
    i += k;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

inline std::string ToUtf8(std::u16string_view text, bool surrogates) {
  std::string out;
  out.reserve(text.size() * 3);
  auto put = [&out](char32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      put(0x10000 + ((char32_t{c} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      put(surrogates ? c : 0xFFFD);
    } else {
      put(c);
    }
  }
  return out;
}

}  // namespace utf8

// UTF-8 (terminal, files, names) to UTF-16; an invalid sequence becomes U+FFFD, and *valid (when
// given) tells whether there was one. The result has room for a code unit per byte from the start,
// so it is never reallocated on the way (a secret leaves no copy behind).
inline std::u16string Utf8ToStr(std::string_view text, bool* valid = nullptr) {
  return utf8::ToStr(text, valid, false);
}

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD. As above, the result is never reallocated on
// the way (three bytes per code unit is the most UTF-8 takes).
inline std::string StrToUtf8(std::u16string_view text) { return utf8::ToUtf8(text, false); }

// A system's UTF-16 name (Windows allows lone surrogates in names) as UTF-8 that keeps every code
// unit (WTF-8), and back: the name a user gave is the name the system gets.
inline std::string NameToUtf8(std::u16string_view name) { return utf8::ToUtf8(name, true); }
inline std::u16string Utf8ToName(std::string_view name) { return utf8::ToStr(name, nullptr, true); }

}  // namespace tavrelin
