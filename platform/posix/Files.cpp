#include "Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

namespace tavrelin::platform {
namespace {

std::atomic<bool> namedForTests{false};
std::atomic<bool> procHiddenForTests{false};

// A wait on a pipe or terminal looks at the cancel flag this often.
constexpr int kPollMilliseconds = 100;

ErrorKind KindOf(int code) noexcept {
  switch (code) {
    case 0:
      return ErrorKind::None;
    case ENOENT:
      return ErrorKind::NotFound;
    case EEXIST:
    case ENOTEMPTY:
      return ErrorKind::Exists;
    case EISDIR:
      return ErrorKind::IsDirectory;
    case ENOTDIR:
      return ErrorKind::NotDirectory;
    case EACCES:
    case EPERM:
      return ErrorKind::NoAccess;
    case ENOSPC:
      return ErrorKind::NoSpace;
    case EDQUOT:
      return ErrorKind::QuotaExceeded;
    case EFBIG:
      return ErrorKind::TooLarge;
    case ENAMETOOLONG:
      return ErrorKind::NameTooLong;
    case EROFS:
      return ErrorKind::ReadOnly;
    case EBUSY:
    case ETXTBSY:
      return ErrorKind::InUse;
    case EMFILE:
    case ENFILE:
      return ErrorKind::TooManyFiles;
    case ELOOP:
      return ErrorKind::LinkLoop;
    case EXDEV:
      return ErrorKind::OtherFileSystem;
    case ENOMEM:
      return ErrorKind::NoMemory;
    case EINTR:
      return ErrorKind::Interrupted;
    case ECANCELED:
      return ErrorKind::Cancelled;
    case EOPNOTSUPP:
      return ErrorKind::NotSupported;
    case EINVAL:
      return ErrorKind::Invalid;
    case EIO:
      return ErrorKind::Io;
    default:
      return ErrorKind::Other;
  }
}

int CodeOf(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::None:
      return 0;
    case ErrorKind::NotFound:
      return ENOENT;
    case ErrorKind::Exists:
      return EEXIST;
    case ErrorKind::IsDirectory:
      return EISDIR;
    case ErrorKind::NotDirectory:
      return ENOTDIR;
    case ErrorKind::SpecialFile:
      return EINVAL;
    case ErrorKind::NoAccess:
      return EACCES;
    case ErrorKind::NoSpace:
      return ENOSPC;
    case ErrorKind::QuotaExceeded:
      return EDQUOT;
    case ErrorKind::TooManyFiles:
      return EMFILE;
    case ErrorKind::LinkLoop:
      return ELOOP;
    case ErrorKind::OtherFileSystem:
      return EXDEV;
    case ErrorKind::NoMemory:
      return ENOMEM;
    case ErrorKind::Interrupted:
      return EINTR;
    case ErrorKind::TooLarge:
      return EFBIG;
    case ErrorKind::NameTooLong:
      return ENAMETOOLONG;
    case ErrorKind::ReadOnly:
      return EROFS;
    case ErrorKind::InUse:
      return EBUSY;
    case ErrorKind::Cancelled:
      return ECANCELED;
    case ErrorKind::NotSupported:
      return EOPNOTSUPP;
    case ErrorKind::Invalid:
      return EINVAL;
    case ErrorKind::Io:
    case ErrorKind::Other:
      break;
  }
  return EIO;
}

FileKind KindOfMode(mode_t mode) noexcept {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Directory;
  if (S_ISLNK(mode)) return FileKind::Link;
  return FileKind::Other;
}

FileInfo InfoOf(const struct stat& st) noexcept {
  FileInfo info;
  info.kind = KindOfMode(st.st_mode);
  info.size = static_cast<uint64_t>(st.st_size);
  info.mode = st.st_mode & 07777;
  info.links = st.st_nlink;
  info.id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return info;
}

bool Waits(int fd) noexcept {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode);
}

// Waits until fd is ready, looking at the cancel flag between polls.
bool WaitReady(const Io& io, int fd, short events) {
  pollfd p{fd, events, 0};
  for (;;) {
    if (io.cancelled && io.cancelled()) {
      errno = ECANCELED;
      return false;
    }
    const int n = ::poll(&p, 1, kPollMilliseconds);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

std::string HexSuffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  char suffix[20];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
  return suffix;
}

bool IsHex16(std::string_view s) {
  if (s.size() != 16) return false;
  for (const char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The byte count that keeps a UTF-8 text whole when it is cut to at most max bytes.
std::size_t Utf8Cut(std::string_view s, std::size_t max) {
  if (s.size() <= max) return s.size();
  std::size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

}  // namespace

namespace {

// The process's creation mask. umask has no form that only reads it, and setting it back is a
// race with other threads that create files, so /proc tells it where it can.
uint32_t CreationMask() noexcept {
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[128];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f))
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(f);
    if (found) return mask;
  }
  const mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

}  // namespace

Error LastError() noexcept { return {errno, KindOf(errno)}; }

Error ErrorFromCode(int code) noexcept { return {code, KindOf(code)}; }

Error ErrorOf(ErrorKind kind) noexcept { return {CodeOf(kind), kind}; }

void SetError(const Error& e) noexcept { errno = e.code; }

std::string ErrorText(int code) {
  char buf[256];
  return ::strerror_r(code, buf, sizeof buf);  // the GNU form: the text may not be in buf
}

Error Inspect(const std::string& path, Follow follow, FileInfo& info) {
  struct stat st {};
  const int r = follow == Follow::Links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (r != 0) {
    info = {};
    return LastError();
  }
  info = InfoOf(st);
  return {};
}

uint32_t AllowedMode(uint32_t mode) noexcept { return mode & ~CreationMask() & 0777; }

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

ReadEnd StandardInput() noexcept { return {STDIN_FILENO, Waits(STDIN_FILENO)}; }
WriteEnd StandardOutput() noexcept { return {STDOUT_FILENO, Waits(STDOUT_FILENO)}; }

Error InheritedInput(int descriptor, ReadEnd& end) noexcept {
  if (::fcntl(descriptor, F_GETFD) < 0) return LastError();
  end = {descriptor, Waits(descriptor)};
  return {};
}

bool Seekable(ReadEnd end) noexcept {
  return ::lseek(static_cast<int>(end.value), 0, SEEK_CUR) >= 0;
}

Error MoveBack(ReadEnd end, uint64_t bytes) noexcept {
  return ::lseek(static_cast<int>(end.value), -static_cast<off_t>(bytes), SEEK_CUR) >= 0
             ? Error{}
             : LastError();
}

namespace {
Error InspectFd(intptr_t fd, FileInfo& info) {
  struct stat st {};
  if (::fstat(static_cast<int>(fd), &st) != 0) return LastError();
  info = InfoOf(st);
  return {};
}
}  // namespace

Error Inspect(ReadEnd end, FileInfo& info) { return InspectFd(end.value, info); }
Error Inspect(WriteEnd end, FileInfo& info) { return InspectFd(end.value, info); }

InputFile::~InputFile() {
  if (end_.value >= 0) ::close(static_cast<int>(end_.value));
}

Error InputFile::Open(const std::string& path, bool streams) {
  // The list was judged before the batch: by now the path may name a FIFO, whose opening would
  // wait for a writer for ever. Not waiting is harmless for the regular file it should be; for a
  // stream the wait happens in the reads, which give way to a cancel.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return LastError();
  end_ = {fd, false};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return LastError();
  info_ = InfoOf(st);
  if (S_ISDIR(st.st_mode)) return ErrorOf(ErrorKind::IsDirectory);
  if (!S_ISREG(st.st_mode) && !streams) return ErrorOf(ErrorKind::Invalid);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  end_.waits = Waits(fd);
  if (st.st_size > (1 << 20)) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return {};
}

long Io::Read(ReadEnd end, std::span<uint8_t> buf) {
  const int fd = static_cast<int>(end.value);
  if (end.waits && !WaitReady(*this, fd, POLLIN)) return -1;
  return ::read(fd, buf.data(), buf.size());
}

long Io::Write(WriteEnd end, std::span<const uint8_t> buf) {
  const int fd = static_cast<int>(end.value);
  if (end.waits && !WaitReady(*this, fd, POLLOUT)) return -1;
  return ::write(fd, buf.data(), buf.size());
}

Error Io::SyncData(WriteEnd end) {
  return ::fdatasync(static_cast<int>(end.value)) == 0 ? Error{} : LastError();
}

Error Io::SyncFolder(const std::string& folder) {
  const int d = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return LastError();
  const int r = ::fsync(d);
  const Error e = r == 0 ? Error{} : LastError();
  ::close(d);
  // Some file systems cannot sync a folder; their renames are as durable as they get.
  return e.kind == ErrorKind::Invalid || e.kind == ErrorKind::NotSupported ? Error{} : e;
}

Error Io::Rename(const std::string& from, const std::string& to, bool replace) {
  if (replace) return ::rename(from.c_str(), to.c_str()) == 0 ? Error{} : LastError();
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return LastError();
  // No such rename on this file system: a hard link never replaces a name either.
  if (::link(from.c_str(), to.c_str()) != 0) return LastError();
  ::unlink(from.c_str());
  return {};
}

Error Io::Link(const std::string& from, const std::string& to) {
  return ::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0
             ? Error{}
             : LastError();
}

Error Io::Remove(const std::string& path) {
  return ::unlink(path.c_str()) == 0 ? Error{} : LastError();
}

long ReadFully(Io& io, ReadEnd end, std::span<uint8_t> buf) {
  std::size_t got = 0;
  while (got < buf.size()) {
    const long n = io.Read(end, buf.subspan(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long>(got);
}

Error WriteFully(Io& io, WriteEnd end, std::span<const uint8_t> buf) {
  std::size_t put = 0;
  while (put < buf.size()) {
    const long n = io.Write(end, buf.subspan(put));
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    if (n == 0) return ErrorOf(ErrorKind::Io);
    put += static_cast<std::size_t>(n);
  }
  return {};
}

void TempFile::UseNamedFilesForTests(bool named) noexcept { namedForTests = named; }
void TempFile::HideProcForTests(bool hidden) noexcept { procHiddenForTests = hidden; }

TempFile::~TempFile() { Discard(); }

Error TempFile::Create(const std::string& path) {
  Discard();
  if (path.empty()) return ErrorOf(ErrorKind::NotFound);
  if (path.back() == '/') return ErrorOf(ErrorKind::IsDirectory);
  path_ = path;
  folder_ = FolderOf(path);

  // What would only fail at the commit fails now, before any work.
  FileInfo folder, existing;
  if (const Error e = Inspect(folder_, Follow::Links, folder)) return e;
  if (folder.kind != FileKind::Directory) return ErrorOf(ErrorKind::NotDirectory);
  if (::faccessat(AT_FDCWD, folder_.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return LastError();
  const long nameMax = ::pathconf(folder_.c_str(), _PC_NAME_MAX);
  nameMax_ = nameMax > 0 ? static_cast<std::size_t>(nameMax) : 255;
  if (NameOf(path).size() > nameMax_) return ErrorOf(ErrorKind::NameTooLong);
  if (!Inspect(path, Follow::NotLinks, existing)) {
    if (existing.kind == FileKind::Directory) return ErrorOf(ErrorKind::IsDirectory);
    if (existing.kind == FileKind::Other) return ErrorOf(ErrorKind::SpecialFile);
  }

  // An anonymous file gets its name through /proc at the commit; without /proc it has a name
  // from the start.
  const bool proc = !procHiddenForTests && ::access("/proc/self/fd", X_OK) == 0;
  if (proc && !namedForTests) {
    const int fd = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      end_ = {fd, false};
      anonymous_ = true;
      return {};
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return LastError();
  }
  anonymous_ = false;
  RemoveStaleTemporaries();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = HiddenName();
    const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::flock(fd, LOCK_EX | LOCK_NB);  // held while this process writes it
      end_ = {fd, false};
      tempName_ = std::move(name);
      return {};
    }
    if (errno != EEXIST) return LastError();
  }
  return ErrorOf(ErrorKind::Exists);
}

std::string TempFile::HiddenStem() const {
  // "." + name + "." + 16 hex digits must fit the folder's longest name: a long name is cut.
  const std::string name = NameOf(path_);
  const std::size_t room = nameMax_ > 18 ? nameMax_ - 18 : 0;
  std::string stem(1, '.');
  stem.append(name, 0, Utf8Cut(name, room));
  stem.push_back('.');
  return stem;
}

std::string TempFile::FolderPrefix() const {
  return path_.substr(0, path_.size() - NameOf(path_).size());
}

std::string TempFile::HiddenName() const { return FolderPrefix() + HiddenStem() + HexSuffix(); }

void TempFile::RemoveStaleTemporaries() const {
  // A hidden file of ours that nobody holds locked is what a killed run left behind.
  const std::string stem = HiddenStem();
  DIR* dir = ::opendir(folder_.c_str());
  if (dir == nullptr) return;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view n = e->d_name;
    if (!n.starts_with(stem) || !IsHex16(n.substr(stem.size()))) continue;
    const std::string full = FolderPrefix() + std::string(n);
    const int fd = ::open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlink(full.c_str());
    ::close(fd);
  }
  ::closedir(dir);
}

Error TempFile::Finish(uint32_t mode) {
  const int fd = static_cast<int>(end_.value);
  if (fd < 0) return ErrorOf(ErrorKind::Invalid);
  if (::fchmod(fd, mode & 0777) != 0) return LastError();
  return io_.SyncData(end_);
}

Error TempFile::GiveName() {
  const std::string procPath = "/proc/self/fd/" + std::to_string(end_.value);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = HiddenName();
    const Error e = io_.Link(procPath, name);
    if (!e) {
      tempName_ = std::move(name);
      return {};
    }
    if (e.kind != ErrorKind::Exists) return e;
  }
  return ErrorOf(ErrorKind::Exists);
}

Error TempFile::Commit(bool replace) {
  auto failed = [this](Error e) {
    Discard();
    return e;
  };
  if (end_.value < 0) return ErrorOf(ErrorKind::Invalid);
  if (anonymous_ && !replace) {
    // linkat never replaces a name: the file appears at the path whole, or not at all.
    if (const Error e = io_.Link("/proc/self/fd/" + std::to_string(end_.value), path_))
      return failed(e);
  } else {
    if (anonymous_)
      if (const Error e = GiveName()) return failed(e);
    if (const Error e = io_.Rename(tempName_, path_, replace)) return failed(e);
    tempName_.clear();
  }
  const int fd = static_cast<int>(std::exchange(end_.value, -1));
  const bool closed = ::close(fd) == 0;
  const Error synced = io_.SyncFolder(folder_);
  if (!closed) return LastError();
  return synced;
}

void TempFile::Discard() noexcept {
  if (end_.value >= 0) ::close(static_cast<int>(std::exchange(end_.value, -1)));
  if (!tempName_.empty()) {
    (void)io_.Remove(tempName_);
    tempName_.clear();
  }
}

}  // namespace tavrelin::platform
