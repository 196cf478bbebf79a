#include "Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace tavrelin::platform {
namespace {

bool StatOf(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

// Makes a folder (and its parents) that only the user may enter.
bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const auto slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) return false;
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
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
// one at the top of the file's own file system. Empty when there is none to use.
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
      top.clear();
      return home;
    }
  }
  top = TopOf(folder, device);
  const std::string uid = std::to_string(::getuid());
  // An administrator's shared .Trash counts only when it is a real, sticky folder.
  struct stat shared {};
  const std::string sharedTrash = (top == "/" ? "" : top) + "/.Trash";
  if (::lstat(sharedTrash.c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) &&
      (shared.st_mode & S_ISVTX) != 0)
    return sharedTrash + "/" + uid;
  return (top == "/" ? "" : top) + "/.Trash-" + uid;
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

}  // namespace

Error KeepInTrash(const std::string& path, std::string_view, TrashEntry& entry) {
  const std::string absolute = Absolute(path);
  const std::string folder = FolderOf(absolute);
  struct stat st {};
  if (!StatOf(folder, st)) return LastError();
  std::string top;
  const std::string trash = TrashFor(folder, st.st_dev, top);
  if (!MakeFolders(trash + "/files") || !MakeFolders(trash + "/info")) return LastError();

  const std::string name = NameOf(absolute);
  // Path relative to the top where the trash is the file system's own, as the file managers
  // expect there.
  const std::string shown =
      top.empty() ? absolute : absolute.substr(top == "/" ? 1 : top.size() + 1);
  const std::string content =
      "[Trash Info]\nPath=" + Encoded(shown) + "\nDeletionDate=" + Now() + "\n";
  for (int n = 1; n < 1000; ++n) {
    const std::string candidate = n == 1 ? name : name + "." + std::to_string(n);
    const std::string info = trash + "/info/" + candidate + ".trashinfo";
    // The .trashinfo claims the name; the file follows it.
    const int fd = ::open(info.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return LastError();
    }
    const bool written =
        ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
        ::fsync(fd) == 0;
    ::close(fd);
    const std::string file = trash + "/files/" + candidate;
    if (!written || ::link(absolute.c_str(), file.c_str()) != 0) {
      const Error e = written ? LastError() : ErrorOf(ErrorKind::Io);
      ::unlink(info.c_str());
      if (e.kind == ErrorKind::Exists) continue;
      return e;
    }
    entry = {file, info};
    return {};
  }
  return ErrorOf(ErrorKind::Exists);
}

void DropFromTrash(const TrashEntry& entry) noexcept {
  ::unlink(entry.file.c_str());
  ::unlink(entry.info.c_str());
}

Error FinishTrash(const TrashEntry&) noexcept { return {}; }

}  // namespace tavrelin::platform
