#include "NativeName.h"

#include <cstdint>

namespace tavrelin {
namespace {

constexpr char16_t kEscapeBase = 0xDC00;
constexpr char16_t kFirstEscape = 0xDC80;
constexpr char16_t kLastEscape = 0xDCFF;

// Length and code point of the well-formed UTF-8 sequence at the start of Bytes, or 0 for none
// (bad lead or continuation byte, truncated, overlong, a surrogate or beyond U+10FFFF).
int SequenceAt(QByteArrayView Bytes, char32_t& Code) {
  const auto Lead = static_cast<uint8_t>(Bytes[0]);
  int Length = 0;
  char32_t Least = 0;
  if (Lead < 0x80) {
    Code = Lead;
    return 1;
  }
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
  for (int k = 1; k < Length; ++k) {
    const auto Next = static_cast<uint8_t>(Bytes[k]);
    if ((Next & 0xC0) != 0x80) return 0;
    Code = (Code << 6) | (Next & 0x3Fu);
  }
  if (Code < Least || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) return 0;
  return Length;
}

void AppendUtf8(QByteArray& Bytes, char32_t Code) {
  const auto Byte = [](char32_t Value) { return static_cast<char>(static_cast<uint8_t>(Value)); };
  if (Code < 0x80) {
    Bytes.append(Byte(Code));
  } else if (Code < 0x800) {
    Bytes.append(Byte(0xC0 | (Code >> 6)));
    Bytes.append(Byte(0x80 | (Code & 0x3F)));
  } else if (Code < 0x10000) {
    Bytes.append(Byte(0xE0 | (Code >> 12)));
    Bytes.append(Byte(0x80 | ((Code >> 6) & 0x3F)));
    Bytes.append(Byte(0x80 | (Code & 0x3F)));
  } else {
    Bytes.append(Byte(0xF0 | (Code >> 18)));
    Bytes.append(Byte(0x80 | ((Code >> 12) & 0x3F)));
    Bytes.append(Byte(0x80 | ((Code >> 6) & 0x3F)));
    Bytes.append(Byte(0x80 | (Code & 0x3F)));
  }
}

}  // namespace

QString DecodeNativeName(QByteArrayView Bytes) {
  QString Name;
  Name.reserve(Bytes.size());
  while (!Bytes.isEmpty()) {
    char32_t Code = 0;
    const int Length = SequenceAt(Bytes, Code);
    if (Length == 0) {
      Name.append(QChar(static_cast<char16_t>(kEscapeBase + static_cast<uint8_t>(Bytes[0]))));
      Bytes = Bytes.sliced(1);
      continue;
    }
    if (Code < 0x10000) {
      Name.append(QChar(static_cast<char16_t>(Code)));
    } else {
      Name.append(QChar(QChar::highSurrogate(Code)));
      Name.append(QChar(QChar::lowSurrogate(Code)));
    }
    Bytes = Bytes.sliced(Length);
  }
  return Name;
}

QByteArray EncodeNativeName(QStringView Name) {
  QByteArray Bytes;
  Bytes.reserve(Name.size());
  for (qsizetype i = 0; i < Name.size(); ++i) {
    const char16_t Unit = Name[i].unicode();
    if (QChar::isHighSurrogate(Unit) && i + 1 < Name.size() && Name[i + 1].isLowSurrogate()) {
      AppendUtf8(Bytes, QChar::surrogateToUcs4(Unit, Name[i + 1].unicode()));
      ++i;
    } else if (Unit >= kFirstEscape && Unit <= kLastEscape) {
      Bytes.append(static_cast<char>(static_cast<uint8_t>(Unit - kEscapeBase)));
    } else if (QChar::isSurrogate(Unit)) {
      AppendUtf8(Bytes, QChar::ReplacementCharacter);  // no name on disk holds a lone surrogate
    } else {
      AppendUtf8(Bytes, Unit);
    }
  }
  return Bytes;
}

QStringList ArgumentsFromArgv(int argc, const char* const* argv) {
  QStringList Arguments;
  for (int i = 1; i < argc; ++i) {
    const QByteArrayView Argument(argv[i]);
    if (!Argument.isEmpty()) Arguments.append(DecodeNativeName(Argument));
  }
  return Arguments;
}

}  // namespace tavrelin
