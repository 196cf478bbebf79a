#pragma once

#include <string>
#include <string_view>

#include "common/ByteArray.h"
#include "common/Utf8.h"

namespace tavrelin {

// The ANSI code page of the format: Windows-1252 with Windows' best-fit mapping.

// Text to bytes, lower bound 0, one byte per UTF-16 code unit. A character the code page cannot
// represent becomes its best-fit character, else '?'. The empty text gives bounds 0 to -1.
[[nodiscard]] ByteArray StrToAnsi(std::u16string_view Text);

// Bytes to text, one code unit per byte (the five unassigned bytes give the code unit of the
// same value; 0x00 gives U+0000 and does not end the text). No elements give the empty text.
[[nodiscard]] std::u16string AnsiToStr(const ByteArray& Bytes);

// The single-character forms of the two conversions.
[[nodiscard]] uint8_t CharToAnsi(char16_t c) noexcept;
[[nodiscard]] char16_t AnsiToChar(uint8_t b) noexcept;

}  // namespace tavrelin
