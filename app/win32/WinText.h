#pragma once

#include <string>
#include <string_view>

namespace tavrelin::win32 {

// Texts between the dialog's rules (UTF-16 in char16_t) and the wide calls of Windows (UTF-16 in
// wchar_t, the same code units).
[[nodiscard]] inline std::wstring Wide(std::u16string_view Text) {
  return std::wstring(Text.begin(), Text.end());
}
[[nodiscard]] inline std::u16string Utf16(std::wstring_view Text) {
  return std::u16string(Text.begin(), Text.end());
}

// A text of the dialog as a message box or a static control shows it: line breaks as CR LF.
[[nodiscard]] std::wstring WindowsLines(std::u16string_view Text);

}  // namespace tavrelin::win32
