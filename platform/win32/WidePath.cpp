#include "WidePath.h"

#include <windows.h>

#include "Utf8.h"

namespace tavrelin::platform {
namespace {

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongUncPrefix = L"\\\\?\\UNC\\";

// The path in UTF-16 with backslashes, made absolute where the system can (absolute true).
std::wstring Full(const std::string& path, bool& absolute) {
  absolute = false;
  const std::u16string text = Utf8ToStr(path);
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
