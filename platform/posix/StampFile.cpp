#include "StampFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "Files.h"

namespace tavrelin::platform {
namespace {

namespace fs = std::filesystem;

std::string Describe(const std::string& what, const fs::path& path, int error) {
  return what + " " + path.string() + ": " + ErrorText(error);
}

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
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/')
    return found->pw_dir;
  return std::nullopt;
}

// Folders of the user's own state are nobody else's business.
std::optional<std::string> MakeFolders(const fs::path& folder) {
  if (folder.empty() || ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return std::nullopt;
  if (errno != ENOENT) return Describe("cannot create", folder, errno);
  if (auto error = MakeFolders(folder.parent_path())) return error;
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return std::nullopt;
  return Describe("cannot create", folder, errno);
}

std::optional<std::string> Lock(int fd, const fs::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + kStampLockPatience;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return Describe("cannot lock", path, errno);
    if (std::chrono::steady_clock::now() >= deadline)
      return Describe("cannot lock", path, EWOULDBLOCK);
    std::this_thread::sleep_for(kStampLockRetry);
  }
  return std::nullopt;
}

// The stored stamp: its decimal digits and a line end. A file that does not exist, or holds
// anything else, has none; one that cannot be read is an error.
std::optional<int32_t> ReadStamp(const fs::path& path, std::optional<std::string>& error) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) {
    if (errno != ENOENT) error = Describe("cannot read", path, errno);
    return std::nullopt;
  }
  char text[32];
  ssize_t n;
  do n = ::read(fd.get(), text, sizeof text);
  while (n < 0 && errno == EINTR);
  if (n < 0) error = Describe("cannot read", path, errno);
  if (n <= 0) return std::nullopt;
  return ParseStampText(std::string_view(text, static_cast<std::size_t>(n)));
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

// A whole new file renamed over the old one: a crash leaves the old stamp or the new, never a
// torn one.
std::optional<std::string> WriteStamp(const fs::path& path, int32_t stamp) {
  fs::path temporary = path;
  temporary += ".new";
  {
    const Fd fd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) return Describe("cannot write", temporary, errno);
    const std::string text = StampText(stamp);
    if (!WriteAll(fd.get(), text) || ::fsync(fd.get()) != 0) {
      const int error = errno;
      ::unlink(temporary.c_str());
      return Describe("cannot write", temporary, error);
    }
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return Describe("cannot replace", path, error);
  }
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Some file systems cannot flush a folder (EINVAL); their renames are as durable as they get.
  if (dir.get() < 0 || (::fsync(dir.get()) != 0 && errno != EINVAL))
    return Describe("cannot flush", folder, errno);
  return std::nullopt;
}

}  // namespace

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

std::optional<std::string> UpdateStampFile(
    const fs::path& path, const std::function<int32_t(std::optional<int32_t>)>& next) {
  if (path.empty()) return std::string("no home folder for the state file");
  if (auto error = MakeFolders(path.parent_path())) return error;
  fs::path lockPath = path;
  lockPath += ".lock";
  const Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) return Describe("cannot open", lockPath, errno);
  if (auto error = Lock(lock.get(), lockPath)) return error;
  std::optional<std::string> error;
  const std::optional<int32_t> stored = ReadStamp(path, error);
  if (error) return error;
  return WriteStamp(path, next(stored));  // closing the lock file releases the lock
}

}  // namespace tavrelin::platform
