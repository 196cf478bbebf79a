/*
 * Converts file names between raw bytes and UTF-16 while keeping bytes that are not valid UTF-8.
 * Decoding takes one sequence at a time from SequenceAt and turns a refused byte into one escape
 * unit; encoding writes that unit back as its byte and passes the rest through AppendUtf8. The
 * round trip needs both directions to share the escape base and SequenceAt to refuse encoded
 * surrogates.
 */
#include "app/NativeName.h"

#include <cstdint>

namespace tavrelin {
namespace {

constexpr char16_t kEscapeBase = 0xDC00;
constexpr char16_t kFirstEscape = 0xDC80;
constexpr char16_t kLastEscape = 0xDCFF;
constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Length and code point of the well-formed UTF-8 sequence at the start of Bytes, or 0 for none
// (bad lead or continuation byte, truncated, overlong, a surrogate or beyond U+10FFFF).
std::size_t SequenceAt(std::string_view Bytes, char32_t& Code) {
  // Bytes must not be empty; the loop in DecodeNativeName ensures it.
  const auto Lead = static_cast<uint8_t>(Bytes[0]);
  std::size_t Length = 0;
  char32_t Least = 0;
  if (Lead < 0x80) {
    Code = Lead;
    return 1;
  }
  // C0 and C1 are left out because they could only start overlong forms.
  if (Lead >= 0xC2 && Lead <= 0xDF) {
    Length = 2, Least = 0x80, Code = Lead & 0x1Fu;
  } else if ((Lead & 0xF0) == 0xE0) {
    Length = 3, Least = 0x800, Code = Lead & 0x0Fu;
  } else if (Lead >= 0xF0 && Lead <= 0xF4) {
    Length = 4, Least = 0x10000, Code = Lead & 0x07u;
  } else {
    return 0;
  }
  if (Bytes.size() < Length) return 0;
  for (std::size_t k = 1; k < Length; ++k) {
    const auto Next = static_cast<uint8_t>(Bytes[k]);
    if ((Next & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    Code = (Code << 6) | (Next & 0x3Fu);
  }
  // Least catches overlong forms such as E0 80 80. Without the surrogate test, ED B2 80 would
  // decode to U+DC80 and be encoded back as the single byte 80.
  if (Code < Least || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) return 0;
  return Length;
}

void AppendUtf8(std::string& Bytes, char32_t Code) {
  const auto Byte = [](char32_t Value) { return static_cast<char>(static_cast<uint8_t>(Value)); };
  if (Code < 0x80) {
    Bytes += Byte(Code);
  } else if (Code < 0x800) {
    Bytes += Byte(0xC0 | (Code >> 6));
    Bytes += Byte(0x80 | (Code & 0x3F));
  } else if (Code < 0x10000) {
    Bytes += Byte(0xE0 | (Code >> 12));
    Bytes += Byte(0x80 | ((Code >> 6) & 0x3F));
    Bytes += Byte(0x80 | (Code & 0x3F));
  } else {
    Bytes += Byte(0xF0 | (Code >> 18));
    Bytes += Byte(0x80 | ((Code >> 12) & 0x3F));
    Bytes += Byte(0x80 | ((Code >> 6) & 0x3F));
    Bytes += Byte(0x80 | (Code & 0x3F));
  }
}

}  // namespace

std::u16string DecodeNativeName(std::string_view Bytes) {
  std::u16string Name;
  Name.reserve(Bytes.size());
  while (!Bytes.empty()) {
    char32_t Code = 0;
    const std::size_t Length = SequenceAt(Bytes, Code);
    if (Length == 0) {
      // Gives up one byte only and tries again at the next: FF 41 becomes U+DCFF, then "A". A
      // refused byte is at least 0x80, so the unit stays within the escape range.
      Name += static_cast<char16_t>(kEscapeBase + static_cast<uint8_t>(Bytes[0]));
      Bytes.remove_prefix(1);
      continue;
    }
    if (Code < 0x10000) {
      Name += static_cast<char16_t>(Code);
    } else {
      // U+1F600 leaves 0xF600 after the subtraction, which splits into D83D and DE00.
      Name += static_cast<char16_t>(0xD800 + ((Code - 0x10000) >> 10));
      Name += static_cast<char16_t>(0xDC00 + ((Code - 0x10000) & 0x3FF));
    }
    Bytes.remove_prefix(Length);
  }
  return Name;
}

std::string EncodeNativeName(std::u16string_view Name) {
  std::string Bytes;
  Bytes.reserve(Name.size());
  for (std::size_t i = 0; i < Name.size(); ++i) {
    const char16_t Unit = Name[i];
    // Pairs are tested before escapes, since a low half can lie in the escape range: D83D DC80 is
    // U+1F480, not a raw byte 80.
    if (IsHighSurrogate(Unit) && i + 1 < Name.size() && IsLowSurrogate(Name[i + 1])) {
      AppendUtf8(Bytes, 0x10000 + ((char32_t{Unit} - 0xD800) << 10) + (Name[i + 1] - 0xDC00u));
      ++i;
    } else if (Unit >= kFirstEscape && Unit <= kLastEscape) {
      Bytes += static_cast<char>(static_cast<uint8_t>(Unit - kEscapeBase));
    } else if (IsHighSurrogate(Unit) || IsLowSurrogate(Unit)) {
      AppendUtf8(Bytes, kReplacement);  // no name on disk holds a lone surrogate
    } else {
      AppendUtf8(Bytes, Unit);
    }
  }
  return Bytes;
}

std::vector<std::u16string> ArgumentsFromArgv(int argc, const char* const* argv) {
  std::vector<std::u16string> Arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string_view Argument(argv[i]);
    if (!Argument.empty()) Arguments.push_back(DecodeNativeName(Argument));
  }
  return Arguments;
}

}  // namespace tavrelin
