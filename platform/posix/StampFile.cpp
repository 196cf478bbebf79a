/*
 * Finds the stamp file's default place and does the system calls for reading, locking and
 * replacing it. A lock is opened with OpenLock, then taken with TryLock, and its file is read and
 * rewritten through that same descriptor until LockFile closes it. The stamp itself can instead be
 * replaced by a rename, where the returned Step and the path in at tell how far a failure got.
 * Failures carry errno, with a missing file marked apart from other errors.
 */
#include "platform/StampFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/StampFileCalls.h"

namespace tavrelin::platform {
namespace {

namespace fs = std::filesystem;
using stampfile::Status;

Status Failed(int error) { return {error, error == ENOENT}; }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

std::optional<std::string> HomeFolder() {
  // A relative HOME would depend on the working folder, so it is passed over for the user
  // database.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // pw_dir points into buffer, so the result must be copied out before buffer goes.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/')
    return found->pw_dir;
  return std::nullopt;
}

Status ReadFrom(int fd, std::size_t most, std::string& text) {
  text.assign(most, '\0');
  std::size_t got = 0;
  while (got < most) {
    // Reads at an explicit offset, so the descriptor's own position neither matters nor moves.
    // With most 64 and a file of 20 bytes, one read gets 20, the next gets 0, and text shrinks to
    // 20.
    const ssize_t n = ::pread(fd, text.data() + got, most - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failed(errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return {};
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

namespace stampfile {

LockFile::~LockFile() {
  if (handle >= 0) ::close(static_cast<int>(handle));
}

Status MakeFolder(const fs::path& folder) {
  // Makes one level only, so the parents must exist already.
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return {};
  return Failed(errno);
}

Status OpenLock(const fs::path& path, LockFile& lock) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Failed(errno);
  lock.handle = fd;
  return {};
}

bool TryLock(const LockFile& lock, Status& status) {
  if (::flock(static_cast<int>(lock.handle), LOCK_EX | LOCK_NB) == 0) return true;
  // False with an empty status means the lock was not obtained this time, and trying again makes
  // sense; a status with an error means that locking itself failed.
  status = errno == EWOULDBLOCK || errno == EINTR ? Status{} : Failed(errno);
  return false;
}

int HeldError() noexcept { return EWOULDBLOCK; }

Status ReadStart(const fs::path& path, std::size_t most, std::string& text) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return Failed(errno);
  return ReadFrom(fd.get(), most, text);
}

Status ReadStart(const LockFile& lock, std::size_t most, std::string& text) {
  return ReadFrom(static_cast<int>(lock.handle), most, text);
}

Status WriteWhole(const LockFile& lock, std::string_view text) {
  const int fd = static_cast<int>(lock.handle);
  // Rewritten in place, since the lock belongs to this open file: a new file renamed over it would
  // not carry the lock.
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0 || !WriteAll(fd, text))
    return Failed(errno);
  return {};
}

// A whole new file renamed over the old one: a crash leaves the old stamp or the new, never a
// torn one.
Step ReplaceWhole(const fs::path& path, std::string_view text, fs::path& at, int& error) {
  fs::path temporary = path;
  temporary += ".new";
  at = temporary;
  {
    const Fd fd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) {
      error = errno;
      return Step::Write;
    }
    // The data must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    if (!WriteAll(fd.get(), text) || ::fsync(fd.get()) != 0) {
      // Saved first, as unlink may change errno.
      error = errno;
      ::unlink(temporary.c_str());
      return Step::Write;
    }
  }
  at = path;
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    error = errno;
    ::unlink(temporary.c_str());
    return Step::Replace;
  }
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  at = folder;
  const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Some file systems cannot flush a folder (EINVAL); their renames are as durable as they get.
  if (dir.get() < 0 || (::fsync(dir.get()) != 0 && errno != EINVAL)) {
    // The new stamp is already in place here; only its durability is in doubt.
    error = errno;
    return Step::Flush;
  }
  return Step::None;
}

}  // namespace stampfile

fs::path DefaultStampFile() {
  fs::path state;
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg == '/') {
    state = xdg;  // a relative value is to be ignored
  } else if (const auto home = HomeFolder()) {
    state = fs::path(*home) / ".local" / "state";
  } else {
    return {};
  }
  return state / "tavrelin" / "last-stamp";
}

}  // namespace tavrelin::platform
