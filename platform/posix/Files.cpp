#include "Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// "." + name + "." must leave room for 16 hex digits in the folder's longest name: a long name is
// cut.
std::string HiddenStemOf(const std::string& name, std::size_t nameMax) {
  const std::size_t room = nameMax > 18 ? nameMax - 18 : 0;
  std::string stem(1, '.');
  stem.append(name, 0, Utf8Cut(name, room));
  stem.push_back('.');
  return stem;
}

std::size_t NameMax(const std::string& folder) {
  const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return nameMax > 0 ? static_cast<std::size_t>(nameMax) : 255;
}

// A hidden file of ours that nobody holds locked is what a killed run left behind.
void RemoveIfStale(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0)
    ::unlink(path.c_str());
  ::close(fd);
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
  if (::link(from.c_str(), to.c_str()) != 0) return LastError();
  ::unlink(from.c_str());
  return {};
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

void TempFile::UseNamedFilesForTests(bool named) noexcept { namedForTests = named; }
void TempFile::HideProcForTests(bool hidden) noexcept { procHiddenForTests = hidden; }

TempFile::~TempFile() { Discard(); }

Error TempFile::Create(const std::string& path, const FileInfo* existing) {
  if (const Error e = Check(path, existing)) return e;
  return Open();
}

Error TempFile::Check(const std::string& path, const FileInfo* existing) {
  Discard();
  placed_ = false;
  if (path.empty()) return ErrorOf(ErrorKind::NotFound);
  if (path.back() == '/') return ErrorOf(ErrorKind::IsDirectory);
  path_ = path;
  folder_ = FolderOf(path);

  // What would only fail at the commit fails now, before any work.
  nameMax_ = folders_ != nullptr ? folders_->NameMax(folder_) : 0;
  if (nameMax_ == 0) {
    FileInfo folder;
    if (const Error e = Inspect(folder_, Follow::Links, folder)) return e;
    if (folder.kind != FileKind::Directory) return ErrorOf(ErrorKind::NotDirectory);
    if (::faccessat(AT_FDCWD, folder_.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return LastError();
    nameMax_ = NameMax(folder_);
    if (folders_ != nullptr) folders_->Add(folder_, nameMax_);
  }
  if (NameOf(path).size() > nameMax_) return ErrorOf(ErrorKind::NameTooLong);
  if (existing != nullptr)
    existing_ = *existing;
  else
    (void)Inspect(path, Follow::NotLinks, existing_);
  if (existing_.kind == FileKind::Directory) return ErrorOf(ErrorKind::IsDirectory);
  if (existing_.kind == FileKind::Other) return ErrorOf(ErrorKind::SpecialFile);
  return {};
}

Error TempFile::Open() {
  if (end_.value >= 0 || path_.empty()) return ErrorOf(ErrorKind::Invalid);
  // An anonymous file is linked by its descriptor at the commit, through /proc where the system
  // asks for that; without /proc it has a name from the start.
  static const bool procMounted = ::access("/proc/self/fd", X_OK) == 0;
  const bool proc = !procHiddenForTests && procMounted;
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

std::string TempFile::HiddenStem() const { return HiddenStemOf(NameOf(path_), nameMax_); }

std::string TempFile::FolderPrefix() const {
  return path_.substr(0, path_.size() - NameOf(path_).size());
}

std::string TempFile::HiddenName() const { return FolderPrefix() + HiddenStem() + HexSuffix(); }

void TempFile::RemoveStaleTemporaries() const {
  const std::string stem = HiddenStem();
  DIR* dir = ::opendir(folder_.c_str());
  if (dir == nullptr) return;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view n = e->d_name;
    if (n.starts_with(stem) && IsHex16(n.substr(stem.size())))
      RemoveIfStale(FolderPrefix() + std::string(n));
  }
  ::closedir(dir);
}

Leftovers::Leftovers(const std::string& folder) : prefix_(folder + "/"), nameMax_(NameMax(folder)) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view n = e->d_name;
    if (n.size() < 19 || n[0] != '.' || n[n.size() - 17] != '.' ||
        !IsHex16(n.substr(n.size() - 16)))
      continue;
    found_.emplace_back(std::string(n.substr(0, n.size() - 16)), std::string(n));
  }
  ::closedir(dir);
  std::sort(found_.begin(), found_.end());
}

void Leftovers::RemoveFor(const std::string& name) {
  const std::string stem = HiddenStemOf(name, nameMax_);
  auto it = std::lower_bound(found_.begin(), found_.end(), std::make_pair(stem, std::string()));
  for (; it != found_.end() && it->first == stem; ++it) RemoveIfStale(prefix_ + it->second);
}

Error TempFile::SetMode(uint32_t mode) {
  const int fd = static_cast<int>(end_.value);
  if (fd < 0) return ErrorOf(ErrorKind::Invalid);
  return ::fchmod(fd, mode & 0777) == 0 ? Error{} : LastError();
}

Error TempFile::Sync() {
  if (end_.value < 0) return ErrorOf(ErrorKind::Invalid);
  return io_.SyncData(end_);
}

Error TempFile::Finish(uint32_t mode) {
  if (const Error e = SetMode(mode)) return e;
  return Sync();
}

Error TempFile::GiveName() {
  if (!anonymous_ || !tempName_.empty()) return {};
  if (end_.value < 0) return ErrorOf(ErrorKind::Invalid);
  // Locked as a named one is, so that another run never takes it for what a killed run left.
  ::flock(static_cast<int>(end_.value), LOCK_EX | LOCK_NB);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = HiddenName();
    const Error e = io_.LinkOpen(end_, name);
    if (!e) {
      tempName_ = std::move(name);
      return {};
    }
    if (e.kind != ErrorKind::Exists) return e;
  }
  return ErrorOf(ErrorKind::Exists);
}

void TempFile::KeepEarlier() {
  FileInfo info;
  if (const Error e = Inspect(path_, Follow::NotLinks, info)) {
    nothingEarlier_ = e.kind == ErrorKind::NotFound;
    return;
  }
  // A link's target is not freed when the link is replaced; only a file itself needs keeping.
  if (info.kind != FileKind::Regular) return;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = HiddenName();
    const Error e = io_.Link(path_, name);
    if (!e) {
      earlier_ = std::move(name);
      return;
    }
    // Without hard links (or with a full folder) the rename goes on as it would without this.
    if (e.kind != ErrorKind::Exists) return;
  }
}

// The new file takes the path's place and the earlier one its hidden name, in one step.
Error TempFile::SwapIn() {
  if (const Error e = io_.Exchange(tempName_, path_)) return e;
  FileInfo earlier;
  const Error e = Inspect(tempName_, Follow::NotLinks, earlier);
  if (!e && (earlier.kind == FileKind::Regular || earlier.kind == FileKind::Link)) {
    earlier_ = std::move(tempName_);
    tempName_.clear();
    return {};
  }
  // A folder or a special file came to the path since Create looked: it goes back untouched.
  (void)io_.Exchange(tempName_, path_);
  if (e) return e;
  return ErrorOf(earlier.kind == FileKind::Directory ? ErrorKind::IsDirectory
                                                     : ErrorKind::SpecialFile);
}

// Over whatever stands at the path, which keeps a hidden name until Settle.
Error TempFile::Replace() {
  const Error swapped = SwapIn();
  if (swapped.kind == ErrorKind::NotSupported)
    KeepEarlier();
  else if (swapped.kind == ErrorKind::NotFound)
    nothingEarlier_ = true;
  else
    return swapped;
  return io_.Rename(tempName_, path_, true);
}

Error TempFile::Place(bool replace) {
  auto failed = [this](Error e) {
    Discard();
    return e;
  };
  if (end_.value < 0 || placed_) return ErrorOf(ErrorKind::Invalid);
  nothingEarlier_ = !replace;  // a commit that does not replace finds nothing there, or fails
  if (anonymous_ && tempName_.empty() && !replace) {
    // linkat never replaces a name: the file appears at the path whole, or not at all.
    if (const Error e = io_.LinkOpen(end_, path_)) return failed(e);
  } else {
    if (const Error e = GiveName()) return failed(e);
    if (const Error e = replace ? Replace() : io_.Rename(tempName_, path_, false)) return failed(e);
    tempName_.clear();
  }
  placed_ = true;
  if (::close(static_cast<int>(std::exchange(end_.value, -1))) != 0) {
    const Error e = LastError();
    Undo();
    return e;
  }
  return {};
}

std::string TempFile::ReleaseEarlier() noexcept { return std::exchange(earlier_, {}); }

bool TempFile::Settle() noexcept {
  const std::string earlier = ReleaseEarlier();
  if (earlier.empty()) return false;
  (void)io_.Remove(earlier);
  return true;
}

void TempFile::Undo() noexcept {
  if (!placed_) return;
  if (!earlier_.empty()) {
    if (!io_.Rename(earlier_, path_, true)) earlier_.clear();
  } else if (nothingEarlier_) {
    (void)io_.Remove(path_);
  }
  placed_ = false;
  Settle();  // an earlier file that could not be put back: its name would only be a leftover
}

Error TempFile::Commit(bool replace) {
  if (const Error e = Place(replace)) return e;
  if (const Error e = io_.SyncFolder(folder_)) {
    Undo();
    return e;
  }
  // The earlier file's name goes on the disk too, so that a crash leaves no hidden copy of it.
  if (Settle()) (void)io_.SyncFolder(folder_);
  return {};
}

void TempFile::Discard() noexcept {
  if (end_.value >= 0) ::close(static_cast<int>(std::exchange(end_.value, -1)));
  if (!tempName_.empty()) {
    (void)io_.Remove(tempName_);
    tempName_.clear();
  }
  Settle();
}

}  // namespace tavrelin::platform
