// tavrelin-path: adds the folder of tavrelin-cli.exe to the search path of every user, or
// removes it, for the installer and the uninstaller. The registry's own calls read and write the
// whole value, whatever its length, and keep its type (REG_EXPAND_SZ keeps %SystemRoot% and the
// like unexpanded); every other character of the list stays as it was.
//   tavrelin-path add FOLDER      0 added, 1 already there, 3 too long for Windows
//   tavrelin-path remove FOLDER   0 removed or not there
// 2 for a wrong command line, 4 when the registry cannot be read or written.
#include <windows.h>
// After windows.h, whose types it takes.
#include <shellapi.h>

#include <string>
#include <string_view>

#include "packaging/windows/PathList.h"

namespace {

using namespace tavrelin::installer;

constexpr const wchar_t* kEnvironment =
    L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

enum Status : int { kDone = 0, kAlreadyThere = 1, kUsage = 2, kTooLong = 3, kRegistry = 4 };

struct SearchPath {
  std::wstring text;
  DWORD type = REG_EXPAND_SZ;
};

// The value as it stands; none yet is an empty list.
bool Read(HKEY key, SearchPath& path) {
  for (;;) {
    DWORD bytes = 0;
    LSTATUS status = ::RegQueryValueExW(key, L"Path", nullptr, &path.type, nullptr, &bytes);
    if (status == ERROR_FILE_NOT_FOUND) {
      path = {};
      return true;
    }
    if (status != ERROR_SUCCESS || (path.type != REG_SZ && path.type != REG_EXPAND_SZ))
      return false;
    std::wstring buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    status = ::RegQueryValueExW(key, L"Path", nullptr, &path.type,
                                reinterpret_cast<BYTE*>(buffer.data()), &got);
    if (status == ERROR_MORE_DATA) continue;  // it grew in between
    if (status != ERROR_SUCCESS) return false;
    buffer.resize(got / sizeof(wchar_t));
    // The terminating zeros are not part of the list.
    while (!buffer.empty() && buffer.back() == L'\0') buffer.pop_back();
    path.text = std::move(buffer);
    return true;
  }
}

bool Write(HKEY key, const SearchPath& path) {
  const DWORD bytes = static_cast<DWORD>((path.text.size() + 1) * sizeof(wchar_t));
  if (::RegSetValueExW(key, L"Path", 0, path.type, reinterpret_cast<const BYTE*>(path.text.c_str()),
                       bytes) != ERROR_SUCCESS)
    return false;
  // Explorer and the programs it starts take the new list from now on.
  ::SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0,
                        reinterpret_cast<LPARAM>(L"Environment"), SMTO_ABORTIFHUNG, 5000, nullptr);
  return true;
}

int Run(std::wstring_view command, std::wstring_view folder) {
  const bool add = command == L"add";
  if ((!add && command != L"remove") || folder.empty() || folder.find(L';') != folder.npos)
    return kUsage;
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEnvironment, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) !=
      ERROR_SUCCESS)
    return kRegistry;
  SearchPath path;
  int status = kDone;
  if (!Read(key, path)) {
    status = kRegistry;
  } else if (add) {
    if (HasEntry(path.text, folder)) {
      status = kAlreadyThere;
    } else {
      path.text = WithEntry(path.text, folder);
      if (path.text.size() > kMaxPathLength)
        status = kTooLong;
      else if (!Write(key, path))
        status = kRegistry;
    }
  } else if (HasEntry(path.text, folder)) {
    path.text = WithoutEntry(path.text, folder);
    if (!Write(key, path)) status = kRegistry;
  }
  ::RegCloseKey(key);
  return status;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  const int status = words != nullptr && count == 3 ? Run(words[1], words[2]) : kUsage;
  if (words != nullptr) ::LocalFree(words);
  return status;
}
