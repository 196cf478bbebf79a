#include "platform/Trash.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "platform/TrashTesting.h"
#include "platform/posix/TrashFolders.h"

namespace tavrelin::platform {
namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";

bool StatOf(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

// Makes a folder (and its parents) that only the user may enter.
bool MakeFolders(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const auto slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) return false;
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// A folder of this user's alone: a real folder (a link is not looked through), owned by the
// user, and writable by nobody else, so that nobody else can take a kept file out of it. Where
// there is none, it is made, for the user alone from the start (0700, less what the creation mask
// takes); made says whether that happened here.
bool OwnFolder(const std::string& path, bool& made) {
  made = false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return false;
    made = ::mkdir(path.c_str(), 0700) == 0;
    if ((!made && errno != EEXIST) || ::lstat(path.c_str(), &st) != 0) return false;
  }
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string Joined(const std::string& folder, const std::string& name) {
  return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

// The top of the file system that holds path: the last folder on the way up on the same device.
std::string TopOf(const std::string& folder, dev_t device) {
  std::string top = folder;
  while (top != "/") {
    const auto slash = top.find_last_of('/');
    const std::string parent = slash == 0 ? "/" : top.substr(0, slash);
    struct stat st {};
    if (!StatOf(parent, st) || st.st_dev != device) break;
    top = parent;
  }
  return top;
}

// The trash for a file on device: the home trash when it is on the same file system, else the
// one at the top of the file's own file system (top then names that top, and stays empty
// otherwise). Empty when there is none to use.
std::string TrashFor(const std::string& folder, dev_t device, std::string& top) {
  std::string home;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
    home = std::string(data) + "/Trash";
  else if (const char* h = std::getenv("HOME"); h && h[0] == '/')
    home = std::string(h) + "/.local/share/Trash";
  if (!home.empty()) {
    // The home trash may not exist yet: its nearest existing folder tells the file system.
    std::string existing = home;
    struct stat st {};
    while (!StatOf(existing, st) && existing.find_last_of('/') > 0)
      existing.erase(existing.find_last_of('/'));
    if (StatOf(existing, st) && st.st_dev == device) {
      const bool usable =
          MakeFolders(home.substr(0, home.find_last_of('/'))) && UsableTrashFolder(home);
      return usable ? home : std::string();
    }
  }
  top = TopOf(folder, device);
  return TopTrash(top);
}

// Percent-encoding of a path for the Path= line: everything but unreserved characters and '/'.
std::string Encoded(const std::string& path) {
  std::string out;
  for (const char c : path) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '/' ||
        c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", u);
      out += hex;
    }
  }
  return out;
}

std::string Now() {
  const time_t t = ::time(nullptr);
  tm local{};
  ::localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// A second name of what held names: a file gets a hard link (through io, which tests fault), a
// link a copy of itself, since a hard link to a link is not to be had everywhere.
Error SecondName(Io& io, const std::string& held, const std::string& to) {
  struct stat st {};
  if (::lstat(held.c_str(), &st) != 0) return LastError();
  if (S_ISREG(st.st_mode)) return io.Link(held, to);
  if (!S_ISLNK(st.st_mode)) return ErrorOf(ErrorKind::SpecialFile);
  std::vector<char> target(static_cast<std::size_t>(st.st_size) + 1);
  const ssize_t n = ::readlink(held.c_str(), target.data(), target.size());
  if (n < 0) return LastError();
  if (static_cast<std::size_t>(n) >= target.size()) return ErrorOf(ErrorKind::InUse);  // it changed
  target[static_cast<std::size_t>(n)] = '\0';
  return ::symlink(target.data(), to.c_str()) == 0 ? Error{} : LastError();
}

// The content of the .trashinfo that Tavrelin writes for name, whose Path ends in the name.
bool OursFor(const std::string& content, const std::string& name) {
  constexpr std::string_view kStart = "[Trash Info]\nPath=";
  if (!content.starts_with(kStart)) return false;
  const auto end = content.find('\n', kStart.size());
  if (end == std::string::npos) return false;
  const std::string_view path =
      std::string_view(content).substr(kStart.size(), end - kStart.size());
  const std::string encoded = Encoded(name);
  return path == encoded || path.ends_with("/" + encoded);
}

// A .trashinfo that a killed run of ours left without its file (written first, its file never
// came): removed, so that the name is free again. Only one of ours, and only while no run holds
// it: the run that writes one holds its lock until the file has its name, and writes the content
// only once it holds the lock. Another program's .trashinfo is left alone.
bool RemoveOrphan(const std::string& info, const std::string& file, const std::string& name) {
  const int fd = ::open(info.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  bool removed = false;
  struct stat held {
  }, named{}, kept{};
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
      held.st_size < 4096 && ::lstat(info.c_str(), &named) == 0 && named.st_ino == held.st_ino &&
      named.st_dev == held.st_dev && ::lstat(file.c_str(), &kept) != 0 && errno == ENOENT) {
    std::string content(static_cast<std::size_t>(held.st_size), '\0');
    const ssize_t n = ::pread(fd, content.data(), content.size(), 0);
    if (n == held.st_size && OursFor(content, name)) removed = ::unlink(info.c_str()) == 0;
  }
  ::close(fd);
  return removed;
}

// Claims and writes the .trashinfo of an entry before its file is there, as the file managers
// expect: claimed with O_EXCL, so that two programs never share one, and locked (fd stays open)
// until the file has its name.
Error WriteInfo(const std::string& info, const std::string& content, int& fd) {
  fd = ::open(info.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return LastError();
  Error e;
  if (::flock(fd, LOCK_EX) != 0) {
    e = LastError();
  } else {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 || ::fsync(fd) != 0)
      e = LastError();
    else if (static_cast<std::size_t>(n) != content.size())
      e = ErrorOf(ErrorKind::NoSpace);
  }
  if (e) {
    ::unlink(info.c_str());
    ::close(fd);
    fd = -1;
  }
  return e;
}

// Enters what from names (the file at path, or the one the commit swapped out of it) into the
// trash of path's file system, under a name that restores beside path.
Error Enter(Io& io, const std::string& path, const std::string& from, TrashEntry& entry) {
  const std::string absolute = Absolute(path);
  const std::string folder = FolderOf(absolute);
  struct stat st {};
  if (!StatOf(folder, st)) return LastError();
  // The top of the file system is found on the folder's real path: a link on the way may lead
  // onto another file system.
  std::string real = folder;
  if (char* resolved = ::realpath(folder.c_str(), nullptr)) {
    real = resolved;
    std::free(resolved);
  }
  std::string top;
  const std::string trash = TrashFor(real, st.st_dev, top);
  if (trash.empty()) return ErrorOf(ErrorKind::NoAccess);

  // The entry's name is the one it restores under, beside the new file; cut so that its
  // .trashinfo's name fits too.
  const long nameMax = ::pathconf((trash + "/info").c_str(), _PC_NAME_MAX);
  const std::size_t most =
      (nameMax > 0 ? static_cast<std::size_t>(nameMax) : NAME_MAX) - kInfoSuffix.size();
  // Relative to the top where the trash is the file system's own, as the file managers expect.
  const std::string shownFolder =
      top.empty() ? folder : (real == top ? "" : real.substr(top == "/" ? 1 : top.size() + 1));
  for (int n = 1; n < 1000; ++n) {
    const std::string name = ReplacedName(NameOf(absolute), n, most);
    // A name taken beside the new file would restore over that file: the next number.
    struct stat taken {};
    if (::lstat(Joined(folder, name).c_str(), &taken) == 0) continue;
    const std::string file = trash + "/files/" + name;
    const std::string info = trash + "/info/" + name + std::string(kInfoSuffix);
    const std::string shown = shownFolder.empty() ? name : Joined(shownFolder, name);
    // The .trashinfo first and the file after it: a kill in between leaves a .trashinfo of ours
    // without its file, which the next use of the name removes (RemoveOrphan), and never a file
    // in the trash that no file manager shows.
    const std::string content =
        "[Trash Info]\nPath=" + Encoded(shown) + "\nDeletionDate=" + Now() + "\n";
    int fd = -1;
    Error e = WriteInfo(info, content, fd);
    if (e.kind == ErrorKind::Exists && RemoveOrphan(info, file, name))
      e = WriteInfo(info, content, fd);
    if (e) {
      if (e.kind == ErrorKind::Exists) continue;
      return e;
    }
    FileInfo kept;
    e = SecondName(io, from, file);
    if (!e) {
      e = Inspect(file, Follow::NotLinks, kept);
      if (e) ::unlink(file.c_str());
    }
    if (e) {
      ::unlink(info.c_str());
      ::close(fd);
      if (e.kind == ErrorKind::Exists) continue;
      return e;
    }
    ::close(fd);
    entry = {file, info, kept.id};
    return {};
  }
  return ErrorOf(ErrorKind::Exists);
}

}  // namespace

bool UsableTrashFolder(const std::string& path) {
  // What was made here for a trash that cannot be used (a file system that gives every folder to
  // everyone, as exFAT and FAT do) goes again, where nothing came into it meanwhile.
  std::vector<std::string> made;
  for (const std::string& folder : {path, path + "/files", path + "/info"}) {
    bool madeHere = false;
    const bool own = OwnFolder(folder, madeHere);
    if (madeHere) made.push_back(folder);
    if (own) continue;
    for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->c_str());
    return false;
  }
  return true;
}

std::string TopTrash(const std::string& top) {
  const std::string base = top == "/" ? "" : top;
  const std::string uid = std::to_string(::getuid());
  // An administrator's shared .Trash counts only when it is a real, sticky folder.
  struct stat shared {};
  const std::string sharedTrash = base + "/.Trash";
  if (::lstat(sharedTrash.c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) &&
      (shared.st_mode & S_ISVTX) != 0 && UsableTrashFolder(sharedTrash + "/" + uid))
    return sharedTrash + "/" + uid;
  const std::string own = base + "/.Trash-" + uid;
  return UsableTrashFolder(own) ? own : std::string();
}

Error PrepareTrash(Io& io, const std::string& path, TrashEntry& entry, HeldFile&) {
  FileInfo info;
  if (const Error e = Inspect(path, Follow::NotLinks, info))
    return e.kind == ErrorKind::NotFound ? Error{} : e;
  if (info.kind != FileKind::Regular && info.kind != FileKind::Link) return {};
  if (const Error e = Enter(io, path, path, entry)) return e;
  // A link is entered as a copy of itself: it is told by the link that stood at the path.
  if (info.kind == FileKind::Link) entry.id = info.id;
  return {};
}

Error KeepInTrash(Io& io, const std::string& path, const std::string& held,
                  const TrashEntry& prepared, TrashEntry& entry) {
  // No hidden name: nothing stood at the path any more, or the file system has no hard links.
  if (held.empty()) return prepared.file.empty() ? ErrorOf(ErrorKind::NotSupported) : Error{};
  FileInfo swapped;
  if (const Error e = Inspect(held, Follow::NotLinks, swapped)) return e;
  if (!prepared.file.empty() && swapped.id == prepared.id) return {};
  // Another program wrote the path between the entry and the commit: what the commit replaced is
  // kept too.
  return Enter(io, path, held, entry);
}

bool DropFromTrash(const TrashEntry& entry) noexcept {
  // A file that stays keeps its .trashinfo, so that the trash shows it.
  if (::unlink(entry.file.c_str()) != 0 && errno != ENOENT) return false;
  ::unlink(entry.info.c_str());
  return true;
}

bool DropLeftName(const std::string& second, const std::string& path) noexcept {
  try {
    struct stat kept {
    }, at{};
    if (::lstat(second.c_str(), &kept) != 0) return errno == ENOENT;
    if (::lstat(path.c_str(), &at) != 0 || at.st_ino != kept.st_ino || at.st_dev != kept.st_dev)
      return false;
    const std::string trash = FolderOf(FolderOf(second));
    return DropFromTrash(
        {second, trash + "/info/" + NameOf(second) + std::string(kInfoSuffix), FileId{}});
  } catch (...) {
    return false;
  }
}

Error FinishTrash(const TrashEntry&) noexcept { return {}; }

namespace seams {
void RecycleWith(std::function<bool(const std::string&)>) {}  // the trash is a folder here
}  // namespace seams

}  // namespace tavrelin::platform
