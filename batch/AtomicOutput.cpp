/*
 * Replaces a file in one step, so that its path leads to the old content or the complete new one.
 * Open creates a temporary file, without a name where the file system allows that, else under a
 * hidden random one. Commit gives it the mode, syncs it and renames it over the path. Abort drops
 * what is unfinished; a Commit that fails midway, a new Open and the destructor go through it.
 */
#include "AtomicOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>

namespace tavrelin::batch {
namespace {

// For example, a.txt gives a single dot, /a.txt gives / and /x/a.txt gives /x.
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void SyncFolder(const std::string& dir) {
  const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return;
  ::fsync(d);  // best effort: the rename itself has happened
  ::close(d);
}

}  // namespace

AtomicOutput::~AtomicOutput() { Abort(); }

AtomicOutput::AtomicOutput(AtomicOutput&& other) noexcept
    : path_(std::move(other.path_)),
      dir_(std::move(other.dir_)),
      tempName_(std::move(other.tempName_)),
      fd_(std::exchange(other.fd_, -1)),
      anonymous_(other.anonymous_) {
  // A moved-from string may keep its text, and the other object's Abort would then unlink the file
  // that now belongs here.
  other.tempName_.clear();
}

AtomicOutput& AtomicOutput::operator=(AtomicOutput&& other) noexcept {
  if (this != &other) {
    Abort();
    path_ = std::move(other.path_);
    dir_ = std::move(other.dir_);
    tempName_ = std::move(other.tempName_);
    other.tempName_.clear();
    fd_ = std::exchange(other.fd_, -1);
    anonymous_ = other.anonymous_;
  }
  return *this;
}

bool AtomicOutput::Open(const std::string& path) {
  Abort();
  if (path.empty() || path.back() == '/') {
    errno = path.empty() ? ENOENT : EISDIR;  // no file name to write to
    return false;
  }
  path_ = path;
  dir_ = FolderOf(path);
  // In the output's own folder, because rename cannot cross file systems; private to the user
  // until Commit sets the mode.
  fd_ = ::open(dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd_ >= 0) {
    anonymous_ = true;
    return true;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
  // No anonymous files here: a hidden name beside the output instead.
  anonymous_ = false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = TempName();
    fd_ = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      tempName_ = std::move(name);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

std::string AtomicOutput::TempName() const {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(rng()));
  return (dir_ == "." ? std::string() : dir_ + "/") + "." + NameOf(path_) + suffix;
}

bool AtomicOutput::Commit(mode_t mode) {
  // Abort's close and unlink may change errno, so the first error is put back for the caller.
  auto failed = [this] {
    const int saved = errno;
    Abort();
    errno = saved;
    return false;
  };
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  // The data is synced before the rename; otherwise a crash could leave the output's name on
  // incomplete content.
  if (::fchmod(fd_, mode & 0777) != 0 || ::fsync(fd_) != 0) return failed();
  if (anonymous_) {
    // Give the anonymous file a hidden name (linkat never replaces an existing one), then rename
    // that over the output: rename is what replaces a file atomically.
    const std::string procPath = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0;; ++attempt) {
      std::string name = TempName();
      if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        tempName_ = std::move(name);
        break;
      }
      if (errno != EEXIST || attempt > 100) return failed();
    }
  }
  // fd_ becomes -1 before the result is known, so that Abort does not close the same number twice.
  if (::close(std::exchange(fd_, -1)) != 0) return failed();
  if (::rename(tempName_.c_str(), path_.c_str()) != 0) return failed();
  tempName_.clear();
  SyncFolder(dir_);
  return true;
}

void AtomicOutput::Abort() noexcept {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!tempName_.empty()) {
    ::unlink(tempName_.c_str());
    tempName_.clear();
  }
}

}  // namespace tavrelin::batch
