#include "StampFile.h"

#include <windows.h>

#include <chrono>
#include <string_view>
#include <thread>

#include "Files.h"

namespace tavrelin::platform {
namespace {

namespace fs = std::filesystem;

std::string Describe(const std::string& what, const fs::path& path, DWORD error) {
  return what + " " + path.string() + ": " + ErrorText(static_cast<int>(error));
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  [[nodiscard]] HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

std::optional<std::string> MakeFolders(const fs::path& folder) {
  if (folder.empty() || ::CreateDirectoryW(folder.c_str(), nullptr) ||
      ::GetLastError() == ERROR_ALREADY_EXISTS)
    return std::nullopt;
  if (::GetLastError() != ERROR_PATH_NOT_FOUND)
    return Describe("cannot create", folder, ::GetLastError());
  if (folder.parent_path() == folder)
    return Describe("cannot create", folder, ERROR_PATH_NOT_FOUND);
  if (auto error = MakeFolders(folder.parent_path())) return error;
  if (::CreateDirectoryW(folder.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS)
    return std::nullopt;
  return Describe("cannot create", folder, ::GetLastError());
}

std::optional<std::string> Lock(HANDLE h, const fs::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + kStampLockPatience;
  OVERLAPPED whole{};
  while (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                       MAXDWORD, &whole)) {
    if (::GetLastError() != ERROR_LOCK_VIOLATION)
      return Describe("cannot lock", path, ::GetLastError());
    if (std::chrono::steady_clock::now() >= deadline)
      return Describe("cannot lock", path, ERROR_LOCK_VIOLATION);
    std::this_thread::sleep_for(kStampLockRetry);
  }
  return std::nullopt;
}

// The stored stamp: its decimal digits and a line end. A file that does not exist, or holds
// anything else, has none; one that cannot be read is an error.
std::optional<int32_t> ReadStamp(const fs::path& path, std::optional<std::string>& error) {
  const Handle h(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (h.get() == INVALID_HANDLE_VALUE) {
    if (::GetLastError() != ERROR_FILE_NOT_FOUND)
      error = Describe("cannot read", path, ::GetLastError());
    return std::nullopt;
  }
  char text[32];
  DWORD n = 0;
  if (!::ReadFile(h.get(), text, sizeof text, &n, nullptr)) {
    error = Describe("cannot read", path, ::GetLastError());
    return std::nullopt;
  }
  return ParseStampText(std::string_view(text, n));
}

// A whole new file moved over the old one with the move written through: a crash leaves the old
// stamp or the new, never a torn one.
std::optional<std::string> WriteStamp(const fs::path& path, int32_t stamp) {
  fs::path temporary = path;
  temporary += ".new";
  {
    const Handle h(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE)
      return Describe("cannot write", temporary, ::GetLastError());
    const std::string text = StampText(stamp);
    DWORD written = 0;
    if (!::WriteFile(h.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size() || !::FlushFileBuffers(h.get())) {
      const DWORD error = ::GetLastError();
      ::DeleteFileW(temporary.c_str());
      return Describe("cannot write", temporary, error);
    }
  }
  if (!::MoveFileExW(temporary.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = ::GetLastError();
    ::DeleteFileW(temporary.c_str());
    return Describe("cannot replace", path, error);
  }
  return std::nullopt;
}

}  // namespace

// %LOCALAPPDATA%\Tavrelin\last-stamp. A relative value would put the file wherever the program
// happens to run, so it counts as none (as a relative $XDG_STATE_HOME does on Linux).
fs::path DefaultStampFile() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = ::GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return {};
  const fs::path folder(std::wstring(buffer, n));
  if (!folder.is_absolute()) return {};
  return folder / L"Tavrelin" / L"last-stamp";
}

std::optional<std::string> UpdateStampFile(
    const fs::path& path, const std::function<int32_t(std::optional<int32_t>)>& next) {
  if (path.empty()) return std::string("no folder for the state file");
  if (auto error = MakeFolders(path.parent_path())) return error;
  fs::path lockPath = path;
  lockPath += ".lock";
  const Handle lock(::CreateFileW(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (lock.get() == INVALID_HANDLE_VALUE)
    return Describe("cannot open", lockPath, ::GetLastError());
  if (auto error = Lock(lock.get(), lockPath)) return error;
  std::optional<std::string> error;
  const std::optional<int32_t> stored = ReadStamp(path, error);
  if (error) return error;
  return WriteStamp(path, next(stored));  // closing the lock file releases the lock
}

}  // namespace tavrelin::platform
