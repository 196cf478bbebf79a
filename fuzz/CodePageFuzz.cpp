// The code-page conversions on arbitrary input, read three ways: as Windows-1252 bytes, as
// UTF-16 little-endian text and as UTF-8.

#include "codepage/AnsiCodePage.h"
#include "fuzz/FuzzInput.h"
#include "tests/common/Utf8Text.h"

using namespace tavrelin;
using namespace tavrelin::fuzz;
using tavrelin::testing::IsHighSurrogate;
using tavrelin::testing::IsLowSurrogate;
using tavrelin::testing::ToUtf8;

namespace {

// Surrogates must come in pairs, high then low.
bool WellFormed(std::u16string_view Text) {
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (IsLowSurrogate(Text[i])) return false;
    if (IsHighSurrogate(Text[i]) && (++i == Text.size() || !IsLowSurrogate(Text[i]))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  const std::span<const uint8_t> input(Data, Size);

  // Bytes: every byte has its own code unit, and the code unit gives the byte back.
  const ByteArray bytes = ByteArray::FromBytes(input);
  const std::u16string text = AnsiToStr(bytes);
  Require(text.size() == Size, "one code unit per byte");
  Require(StrToAnsi(text) == bytes, "AnsiToStr then StrToAnsi gives the bytes back");

  // UTF-16: one byte per code unit, and what it gives is a fixed point of the round trip.
  FuzzInput in(Data, Size);
  const std::u16string wide = in.Text(Size / 2);
  const ByteArray narrow = StrToAnsi(wide);
  Require(narrow.LBound() == 0 && narrow.Length() == wide.size(), "one byte per code unit");
  for (std::size_t i = 0; i < wide.size(); ++i)
    Require(narrow.Bytes()[i] == CharToAnsi(wide[i]), "StrToAnsi maps each code unit");
  Require(StrToAnsi(AnsiToStr(narrow)) == narrow, "a converted text converts to itself");

  // UTF-8 written from UTF-16 reads back as the same text.
  std::u16string clean;
  const std::string utf8 = ToUtf8(wide, &clean);
  Require(Utf8ToStr(utf8) == clean, "UTF-8 of a text reads back as the text");

  // Arbitrary UTF-8: well-formed text, at most one code unit per byte; without a replacement
  // character every sequence was valid, so writing it back gives the input.
  const std::string_view raw(reinterpret_cast<const char*>(Data), Size);
  const std::u16string decoded = Utf8ToStr(raw);
  Require(WellFormed(decoded), "UTF-8 decodes to well-formed UTF-16");
  Require(decoded.size() <= Size, "at most one code unit per byte");
  std::u16string again;
  const std::string rewritten = ToUtf8(decoded, &again);
  Require(Utf8ToStr(rewritten) == decoded, "decoded text survives a second round");
  if (decoded.find(u'\xFFFD') == std::u16string::npos)
    Require(rewritten == raw, "valid UTF-8 is written back unchanged");
  return 0;
}
