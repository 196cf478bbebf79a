#pragma once

// The calls of each system that StampFile.cpp's protocol is written over (posix/ and
// win32/StampFile.cpp). Errors are the system's own numbers, 0 for none.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavrelin::platform::stampfile {

struct Status {
  int error = 0;
  bool missing = false;  // the file (or a folder on its way) does not exist
  explicit operator bool() const noexcept { return error != 0; }
};

// The lock file, open; closing it releases the lock.
class LockFile {
 public:
  LockFile() = default;
  ~LockFile();
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  intptr_t handle = -1;
};

// Makes one folder; one that exists already is no error, a missing parent is (missing).
Status MakeFolder(const std::filesystem::path& folder);
// Opens the lock file, made when it is missing (never through a link).
Status OpenLock(const std::filesystem::path& path, LockFile& lock);
// One try for the exclusive lock: true when it is taken; false with error 0 while another
// process holds it.
bool TryLock(const LockFile& lock, Status& status);
// The error that says the lock is held by another process.
int HeldError() noexcept;
// Up to most bytes from the start of the file (never through a link), or of the lock file.
Status ReadStart(const std::filesystem::path& path, std::size_t most, std::string& text);
Status ReadStart(const LockFile& lock, std::size_t most, std::string& text);
// The lock file's content, replaced in place.
Status WriteWhole(const LockFile& lock, std::string_view text);
// What failed of a whole new file put in the place of path, and the path it failed at.
enum class Step { None, Write, Replace, Flush };
Step ReplaceWhole(const std::filesystem::path& path, std::string_view text,
                  std::filesystem::path& at, int& error);

}  // namespace tavrelin::platform::stampfile
