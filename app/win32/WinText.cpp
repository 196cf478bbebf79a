/*
 * Puts a carriage return before each line feed, so that a, LF, b becomes four units.
 */
#include "app/win32/WinText.h"

namespace tavrelin::win32 {

std::wstring WindowsLines(std::u16string_view Text) {
  std::wstring lines;
  lines.reserve(Text.size() + Text.size() / 16);
  for (const char16_t c : Text) {
    if (c == u'\n') lines += L'\r';
    lines += static_cast<wchar_t>(c);
  }
  return lines;
}

}  // namespace tavrelin::win32
