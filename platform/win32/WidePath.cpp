#include "platform/win32/WidePath.h"

#include <windows.h>

#include "common/Utf8.h"

namespace tavrelin::platform {
namespace {

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongUncPrefix = L"\\\\?\\UNC\\";

// The path in UTF-16 with backslashes, made absolute where the system can (absolute true).
std::wstring Full(const std::string& path, bool& absolute) {
  absolute = false;
  const std::u16string text = Utf8ToName(path);
  std::wstring wide(text.begin(), text.end());
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  if (wide.starts_with(kLongPrefix)) return wide;
  const DWORD need = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (need == 0) return wide;
  std::wstring full(need, L'\0');
  const DWORD got = ::GetFullPathNameW(wide.c_str(), need, full.data(), nullptr);
  if (got == 0 || got >= need) return wide;
  full.resize(got);
  // \\.\C:\x is C:\x; any other device (NUL, CON, COM1, in any folder; a named pipe) keeps its
  // \\.\ form, as the system names it.
  if (full.size() >= 7 && full.starts_with(L"\\\\.\\") && full[5] == L':' && full[6] == L'\\')
    full.erase(0, 4);
  if (full.starts_with(L"\\\\.\\")) return full;  // a device: no \\?\ form
  absolute = true;
  return full;
}

}  // namespace

std::wstring Wide(const std::string& path) {
  bool absolute = false;
  std::wstring full = Full(path, absolute);
  if (!absolute) return full;
  if (full.starts_with(L"\\\\")) return std::wstring(kLongUncPrefix) + full.substr(2);
  return std::wstring(kLongPrefix) + full;
}

std::wstring ShellPath(const std::string& path) {
  bool absolute = false;
  std::wstring full = Full(path, absolute);
  if (full.starts_with(kLongUncPrefix)) return L"\\\\" + full.substr(kLongUncPrefix.size());
  if (full.starts_with(kLongPrefix)) return full.substr(kLongPrefix.size());
  return full;
}

}  // namespace tavrelin::platform
