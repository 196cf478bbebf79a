#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <utility>
#include <vector>

#include "platform/FilesTesting.h"
#include "platform/SystemFiles.h"

namespace tavrelin::platform {
namespace {

// A wait on a pipe or terminal looks at the cancel flag this often.
constexpr int kPollMilliseconds = 100;

// statfs's f_type of btrfs (linux/magic.h).
constexpr uint64_t kBtrfsType = 0x9123683E;
std::atomic<uint64_t> fileSystemTypeForTests{0};

// The kind of each error number; where two kinds share a number, ErrorOf gives the first one's.
constexpr sys::ErrorRow kErrors[] = {
    {0, ErrorKind::None},
    {ENOENT, ErrorKind::NotFound},
    {EEXIST, ErrorKind::Exists},
    {ENOTEMPTY, ErrorKind::Exists},
    {EISDIR, ErrorKind::IsDirectory},
    {ENOTDIR, ErrorKind::NotDirectory},
    {EACCES, ErrorKind::NoAccess},
    {EPERM, ErrorKind::NoAccess},
    {ENOSPC, ErrorKind::NoSpace},
    {EDQUOT, ErrorKind::QuotaExceeded},
    {EFBIG, ErrorKind::TooLarge},
    {ENAMETOOLONG, ErrorKind::NameTooLong},
    {EROFS, ErrorKind::ReadOnly},
    {EBUSY, ErrorKind::InUse},
    {ETXTBSY, ErrorKind::InUse},
    {EMFILE, ErrorKind::TooManyFiles},
    {ENFILE, ErrorKind::TooManyFiles},
    {ELOOP, ErrorKind::LinkLoop},
    {EXDEV, ErrorKind::OtherFileSystem},
    {ENOMEM, ErrorKind::NoMemory},
    {EINTR, ErrorKind::Interrupted},
    {ECANCELED, ErrorKind::Cancelled},
    {EOPNOTSUPP, ErrorKind::NotSupported},
    {EINVAL, ErrorKind::Invalid},
    {EIO, ErrorKind::Io},
    {EINVAL, ErrorKind::SpecialFile},  // no number of its own
};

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
  constexpr int64_t kNano = 1000000000;
  info.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * kNano + st.st_mtim.tv_nsec;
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

// The byte count that keeps a UTF-8 text whole when it is cut to at most max bytes.
std::size_t Utf8Cut(std::string_view s, std::size_t max) {
  if (s.size() <= max) return s.size();
  std::size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

}  // namespace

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

Error LastError() noexcept { return ErrorFromCode(errno); }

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

uint32_t AllowedMode(uint32_t mode, uint32_t mask) noexcept { return mode & ~mask & 0777; }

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

// Names are bytes here, and one in any other letter case is another name. Only "." steps go: a
// ".." after a link to a folder leads to the parent of the link's target, not back to the folder
// that the text names before it.
OutputKey KeyOf(const std::string& path) {
  std::filesystem::path key;
  for (const std::filesystem::path& step : std::filesystem::path(path))
    if (step != ".") key /= step;
  return {key.string(), NameOf(path)};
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
  // Reads of a regular file never wait, with O_NONBLOCK or without it; a stream's reads wait in
  // poll, which gives way to a cancel.
  if (!S_ISREG(st.st_mode)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  end_.waits = !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode);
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

Error Io::StartWriteback(WriteEnd end) {
  return ::sync_file_range(static_cast<int>(end.value), 0, 0, SYNC_FILE_RANGE_WRITE) == 0
             ? Error{}
             : LastError();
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
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return {};
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return LastError();
  // Nor hard links (exFAT and FAT through FUSE): the name is looked at right before a plain
  // rename, which a file put there in between would lose (SECURITY.md).
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return ErrorFromCode(EEXIST);
  if (errno != ENOENT) return LastError();
  return ::rename(from.c_str(), to.c_str()) == 0 ? Error{} : LastError();
}

Error Io::Exchange(const std::string& a, const std::string& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return {};
  if (errno == EINVAL || errno == ENOSYS) return ErrorOf(ErrorKind::NotSupported);
  return LastError();
}

Error Io::Link(const std::string& from, const std::string& to) {
  return ::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0
             ? Error{}
             : LastError();
}

Error Io::LinkOpen(WriteEnd end, const std::string& to) {
  const int fd = static_cast<int>(end.value);
  if (::linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0) return {};
  // Before Linux 6.10 only a process with CAP_DAC_READ_SEARCH may link a descriptor itself
  // (ENOENT otherwise); its entry under /proc does the same for anyone.
  if (errno != ENOENT && errno != EPERM) return LastError();
  return Link("/proc/self/fd/" + std::to_string(fd), to);
}

Error Io::Remove(const std::string& path) {
  return ::unlink(path.c_str()) == 0 ? Error{} : LastError();
}

std::size_t OpenFileLimit() noexcept {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::size_t{1} << 20;
  return static_cast<std::size_t>(limit.rlim_cur);
}

// The commit swaps two names in one step and tells the file it replaced: nothing to hold.
Error HeldFile::Hold(const std::string&) { return ErrorOf(ErrorKind::NotSupported); }
void HeldFile::Release() noexcept { value_ = -1; }

namespace sys {

std::span<const ErrorRow> ErrorTable() noexcept { return kErrors; }
int FallbackCode() noexcept { return EIO; }

bool EndsInSeparator(const std::string& path) noexcept { return path.back() == '/'; }

std::size_t NameUnits(std::string_view name) { return name.size(); }
std::size_t CutToUnits(std::string_view name, std::size_t units) { return Utf8Cut(name, units); }

Error MayCreateIn(const std::string& folder) {
  return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? Error{}
                                                                             : LastError();
}

std::size_t NameMax(const std::string& folder) {
  const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return nameMax > 0 ? static_cast<std::size_t>(nameMax) : 255;
}

// An anonymous file is linked by its descriptor at the commit, through /proc where the system asks
// for that; without /proc it has a name from the start.
Error OpenUnnamed(const std::string& folder, bool withoutProc, WriteEnd& end) {
  static const bool procMounted = ::access("/proc/self/fd", X_OK) == 0;
  if (withoutProc || !procMounted) return ErrorOf(ErrorKind::NotSupported);
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    end = {fd, false};
    return {};
  }
  if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
    return ErrorOf(ErrorKind::NotSupported);
  return LastError();
}

bool SyncsUnnamed(const std::string& folder) {
  uint64_t type = fileSystemTypeForTests;
  struct statfs fs {};
  if (type == 0 && ::statfs(folder.c_str(), &fs) == 0) type = static_cast<uint32_t>(fs.f_type);
  return type != kBtrfsType;
}

Error CreateHidden(const std::string& path, WriteEnd& end) {
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return LastError();
  end = {fd, false};
  Lock(end);  // held while this process writes it
  return {};
}

void Lock(WriteEnd end) noexcept { ::flock(static_cast<int>(end.value), LOCK_EX | LOCK_NB); }

Error ApplyMode(WriteEnd end, uint32_t mode) {
  return ::fchmod(static_cast<int>(end.value), mode & 0777) == 0 ? Error{} : LastError();
}

uint32_t KeepAccessOf(const std::string& replaced, WriteEnd end, uint32_t mode) noexcept {
  constexpr uint32_t kOwnerOnly = 0700;
  constexpr uint32_t kGroup = 0070;
  const int fd = static_cast<int>(end.value);
  struct stat old {};
  struct stat now {};
  // Gone meanwhile: nothing is left to keep anyone from.
  if (::lstat(replaced.c_str(), &old) != 0) return errno == ENOENT ? mode : mode & kOwnerOnly;
  if (!S_ISREG(old.st_mode)) return mode;
  if (::fstat(fd, &now) != 0) return mode & kOwnerOnly;
  // A folder's set-group-ID bit or the user's own group would let others of it read.
  if (old.st_gid != now.st_gid && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0)
    mode &= ~kGroup;
  static constexpr const char* kAccessList = "system.posix_acl_access";
  const ssize_t size = ::lgetxattr(replaced.c_str(), kAccessList, nullptr, 0);
  if (size < 0) {
    // No list, or a file system without lists: the permission bits say it all.
    if (errno == ENODATA || errno == ENOTSUP) return mode;
    return mode & kOwnerOnly;
  }
  try {
    std::vector<char> list(static_cast<std::size_t>(size));
    const ssize_t got = ::lgetxattr(replaced.c_str(), kAccessList, list.data(), list.size());
    if (got < 0 || ::fsetxattr(fd, kAccessList, list.data(), static_cast<std::size_t>(got), 0) != 0)
      return mode & kOwnerOnly;
  } catch (const std::bad_alloc&) {
    return mode & kOwnerOnly;
  }
  return mode;
}

bool ClosesBeforeRename() noexcept { return false; }
Error BeforeRename(WriteEnd) { return {}; }

Error Close(WriteEnd end) noexcept {
  return ::close(static_cast<int>(end.value)) == 0 ? Error{} : LastError();
}

void AfterPlace(const std::string&, uint32_t) noexcept {}

// ext2, and ext4 made without a journal, may free a replaced file's blocks before the folder's new
// entry is on the disk.
bool KeepsEarlier() noexcept { return true; }

std::string InFolder(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path.append(name);
}

void ListNames(const std::string& folder, const std::function<void(std::string_view)>& each) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* e = ::readdir(dir)) each(e->d_name);
  ::closedir(dir);
}

// Whoever else has the file open (a running Tavrelin, an editor, a copy) keeps a write lease from
// being taken; where the file system has no leases, a running Tavrelin's lock still tells. The
// name is looked at again just before it goes, so that a file renamed there meanwhile stays.
void RemoveLeftover(const std::string& path, std::span<const FileId> inputs) noexcept {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {
  }, now{};
  const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
  const FileId id = InfoOf(st).id;
  const bool input = std::find(inputs.begin(), inputs.end(), id) != inputs.end();
  if (ours && !input && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    const bool leased = ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
    const bool openElsewhere = !leased && (errno == EAGAIN || errno == EBUSY);
    if (!openElsewhere && ::lstat(path.c_str(), &now) == 0 && InfoOf(now).id == id)
      ::unlink(path.c_str());
    if (leased) ::fcntl(fd, F_SETLEASE, F_UNLCK);
  }
  ::close(fd);
}

}  // namespace sys

namespace seams {
void ReportFileSystemType(uint64_t type) noexcept { fileSystemTypeForTests = type; }
}  // namespace seams

}  // namespace tavrelin::platform
