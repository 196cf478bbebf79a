/*
 * Keeps a small stamp text on disk through Win32 calls, in one of two ways. With a lock file,
 * OpenLock opens it, TryLock claims it, and ReadStart and WriteWhole then work through that same
 * handle until the LockFile is destroyed. Without one, ReadStart takes a path and ReplaceWhole
 * swaps in a new file. Failures come back as system error numbers, with a missing file or folder
 * marked apart from other errors.
 */
#include "platform/StampFile.h"

#include <windows.h>

#include "platform/StampFileCalls.h"

namespace tavrelin::platform {
namespace {

namespace fs = std::filesystem;
using stampfile::Status;

Status Failed(DWORD error) {
  return {static_cast<int>(error), error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND};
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

HANDLE Of(const stampfile::LockFile& lock) { return reinterpret_cast<HANDLE>(lock.handle); }

// Text is sized to the limit first and cut to what arrived: with a limit of 64, a 20-byte file
// gives 20 bytes. An empty file reports ERROR_HANDLE_EOF, which counts as success with empty text.
Status ReadFrom(HANDLE h, std::size_t most, std::string& text) {
  text.assign(most, '\0');
  OVERLAPPED start{};  // from the first byte, wherever the file's position is
  DWORD n = 0;
  if (!::ReadFile(h, text.data(), static_cast<DWORD>(most), &n, &start) &&
      ::GetLastError() != ERROR_HANDLE_EOF)
    return Failed(::GetLastError());
  text.resize(n);
  return {};
}

}  // namespace

namespace stampfile {

// Closing the handle also gives up a lock taken through it; -1 is the integer form of
// INVALID_HANDLE_VALUE.
LockFile::~LockFile() {
  if (handle != -1) ::CloseHandle(Of(*this));
}

// Makes one level only, so a missing parent is an error. A name that already exists counts as
// success.
Status MakeFolder(const fs::path& folder) {
  if (::CreateDirectoryW(folder.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS)
    return {};
  const DWORD error = ::GetLastError();
  return {static_cast<int>(error), error == ERROR_PATH_NOT_FOUND};
}

// Sharing reads and writes lets several processes open the file at once; TryLock decides between
// them. OPEN_ALWAYS keeps existing contents.
Status OpenLock(const fs::path& path, LockFile& lock) {
  const HANDLE h =
      ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Failed(::GetLastError());
  lock.handle = reinterpret_cast<intptr_t>(h);
  return {};
}

// Never waits. False with an empty status means another handle holds the lock; false with an error
// means the attempt itself failed.
bool TryLock(const LockFile& lock, Status& status) {
  OVERLAPPED whole{};
  if (::LockFileEx(Of(lock), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                   MAXDWORD, &whole))
    return true;
  status = ::GetLastError() == ERROR_LOCK_VIOLATION ? Status{} : Failed(::GetLastError());
  return false;
}

int HeldError() noexcept { return ERROR_LOCK_VIOLATION; }

Status ReadStart(const fs::path& path, std::size_t most, std::string& text) {
  const Handle h(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (h.get() == INVALID_HANDLE_VALUE) return Failed(::GetLastError());
  return ReadFrom(h.get(), most, text);
}

// Windows enforces the lock against other handles, even in this process, so the holder must read
// through its own.
Status ReadStart(const LockFile& lock, std::size_t most, std::string& text) {
  return ReadFrom(Of(lock), most, text);
}

Status WriteWhole(const LockFile& lock, std::string_view text) {
  const HANDLE h = Of(lock);
  OVERLAPPED start{};
  DWORD written = 0;
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(text.size());
  // SetEndOfFile cuts at the handle's position, so that is moved first: 10 bytes written over 30
  // leave a file of 10.
  if (!::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, &start) ||
      written != text.size() || !::SetFilePointerEx(h, end, nullptr, FILE_BEGIN) ||
      !::SetEndOfFile(h))
    return Failed(::GetLastError());
  return {};
}

// A whole new file moved over the old one with the move written through: a crash leaves the old
// stamp or the new, never a torn one.
Step ReplaceWhole(const fs::path& path, std::string_view text, fs::path& at, int& error) {
  fs::path temporary = path;
  temporary += ".new";
  // Names the file an error concerns: the temporary one while writing, the final one for the move.
  at = temporary;
  {
    // This scope closes the unshared handle before the move, which would otherwise fail.
    const Handle h(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE) {
      error = static_cast<int>(::GetLastError());
      return Step::Write;
    }
    DWORD written = 0;
    if (!::WriteFile(h.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size() || !::FlushFileBuffers(h.get())) {
      error = static_cast<int>(::GetLastError());
      ::DeleteFileW(temporary.c_str());
      return Step::Write;
    }
  }
  at = path;
  if (!::MoveFileExW(temporary.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // Saved before DeleteFileW can overwrite it.
    error = static_cast<int>(::GetLastError());
    ::DeleteFileW(temporary.c_str());
    return Step::Replace;
  }
  return Step::None;
}

}  // namespace stampfile

// %LOCALAPPDATA%\Tavrelin\last-stamp. A relative value would put the file wherever the program
// happens to run, so it counts as none (as a relative $XDG_STATE_HOME does on Linux).
fs::path DefaultStampFile() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = ::GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH + 1);
  // Zero means unset or empty; a value too long for the buffer returns the size needed, above
  // MAX_PATH.
  if (n == 0 || n > MAX_PATH) return {};
  const fs::path folder(std::wstring(buffer, n));
  if (!folder.is_absolute()) return {};
  return folder / L"Tavrelin" / L"last-stamp";
}

}  // namespace tavrelin::platform
