#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace tavrelin::platform {

// The operating system as the engine sees it: files by path, read and write ends, a hidden
// temporary file beside an output, and the commit that puts it in place. Paths are UTF-8 on every
// system (bytes as they stand where the system's names are bytes).

// What went wrong, in terms that do not depend on the system; the number is the system's own
// (errno, or a Windows error code) for its text.
enum class ErrorKind {
  None,
  NotFound,
  Exists,
  IsDirectory,
  NotDirectory,
  SpecialFile,  // a device, FIFO or socket where a regular file is wanted
  NoAccess,
  NoSpace,
  QuotaExceeded,
  TooLarge,
  NameTooLong,
  ReadOnly,
  InUse,
  TooManyFiles,
  LinkLoop,
  OtherFileSystem,
  NoMemory,
  Interrupted,
  Cancelled,
  NotSupported,
  Invalid,
  Io,
  Other,
};

struct Error {
  int code = 0;
  ErrorKind kind = ErrorKind::None;
  explicit operator bool() const noexcept { return kind != ErrorKind::None; }
};

// The error of the last failed call of this thread, and the error of a system's error number.
[[nodiscard]] Error LastError() noexcept;
[[nodiscard]] Error ErrorFromCode(int code) noexcept;
[[nodiscard]] Error ErrorOf(ErrorKind kind) noexcept;
// Makes e the error of the last failed call of this thread: an Io override that fails a call says
// why this way, as the system's own call would.
void SetError(const Error& e) noexcept;
// The system's text for an error number, in the system's language.
[[nodiscard]] std::string ErrorText(int code);

enum class FileKind { Missing, Regular, Directory, Link, Other };

// Which file a name leads to; two names lead to the same file when their ids are equal.
struct FileId {
  uint64_t volume = 0;
  uint64_t index = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

struct FileInfo {
  FileKind kind = FileKind::Missing;
  uint64_t size = 0;
  uint32_t mode = 0;  // permission bits (rwx for owner, group, others)
  uint64_t links = 0;
  FileId id;
};

// The file a path names: after following links, or the name itself (a link stays a link).
enum class Follow { Links, NotLinks };
[[nodiscard]] Error Inspect(const std::string& path, Follow follow, FileInfo& info);

// What a new file may get: the permission bits that the process's creation mask allows.
[[nodiscard]] uint32_t AllowedMode(uint32_t mode) noexcept;

// "a/b/c" gives "a/b" and "c"; a name without a folder is in ".".
[[nodiscard]] std::string FolderOf(const std::string& path);
[[nodiscard]] std::string NameOf(const std::string& path);

// Read and write ends: two types, so that one cannot be passed for the other.
struct ReadEnd {
  intptr_t value = -1;
  bool waits = false;  // a pipe, terminal or socket: reads may wait for a writer
};
struct WriteEnd {
  intptr_t value = -1;
  bool waits = false;
};

[[nodiscard]] ReadEnd StandardInput() noexcept;
[[nodiscard]] WriteEnd StandardOutput() noexcept;

// The read end of a descriptor that the program was given open by its number (POSIX: 3<file);
// an error when it is not open. Windows has no such numbers: NotSupported.
[[nodiscard]] Error InheritedInput(int descriptor, ReadEnd& end) noexcept;

// Whether the end is a file whose position can move (not a pipe or terminal), and moving it back
// by bytes, so that whoever reads the end next starts there.
[[nodiscard]] bool Seekable(ReadEnd end) noexcept;
[[nodiscard]] Error MoveBack(ReadEnd end, uint64_t bytes) noexcept;

// The file behind an open end.
[[nodiscard]] Error Inspect(ReadEnd end, FileInfo& info);
[[nodiscard]] Error Inspect(WriteEnd end, FileInfo& info);

// An input opened for reading. Opening never waits (a FIFO gives an error, not a wait for its
// writer), and the file may still be renamed or deleted by others while it is open.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Fails with IsDirectory or Invalid for anything but a regular file; with streams, only a
  // directory fails, and a FIFO, terminal or device is opened too (its end waits).
  [[nodiscard]] Error Open(const std::string& path, bool streams = false);
  [[nodiscard]] ReadEnd end() const noexcept { return end_; }
  [[nodiscard]] const FileInfo& info() const noexcept { return info_; }

 private:
  ReadEnd end_;
  FileInfo info_;
};

// The calls through which the engine reads, writes and commits: the system's own, which tests
// override to put faults and order checks in between. Reads and writes have the contract of
// read(2) and write(2).
class Io {
 public:
  virtual ~Io() = default;
  virtual long Read(ReadEnd end, std::span<uint8_t> buf);
  virtual long Write(WriteEnd end, std::span<const uint8_t> buf);
  // Data and size on the disk (fdatasync); the file's own metadata as needed to read it back.
  virtual Error SyncData(WriteEnd end);
  // The names in a folder on the disk.
  virtual Error SyncFolder(const std::string& folder);
  virtual Error Rename(const std::string& from, const std::string& to, bool replace);
  virtual Error Link(const std::string& from, const std::string& to);
  virtual Error Remove(const std::string& path);

  // Polled while a read or write waits on a pipe or terminal; true gives up with Cancelled.
  std::function<bool()> cancelled;
};

// read until buf is full or the input ends: the bytes read, or -1 (LastError tells why).
long ReadFully(Io& io, ReadEnd end, std::span<uint8_t> buf);
// write all of buf.
[[nodiscard]] Error WriteFully(Io& io, WriteEnd end, std::span<const uint8_t> buf);

// The new content of an output, in a file of its own beside it until Commit puts it at the output
// path whole. Where the file system allows, the file has no name until then, so that not even a
// killed process leaves it behind; elsewhere it has a hidden name that starts with a dot and the
// output's name, and is locked while this process writes it, so that a later run can tell a
// leftover of a killed run from a file in use and remove it.
class TempFile {
 public:
  explicit TempFile(Io& io) : io_(io) {}
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Checks what can be checked before the work: the folder exists and takes new files, the name
  // can be created, and no directory or special file stands at the path. Then makes the file.
  [[nodiscard]] Error Create(const std::string& path);
  [[nodiscard]] WriteEnd end() const noexcept { return end_; }

  // Gives the file the permission bits mode and writes it to the disk.
  [[nodiscard]] Error Finish(uint32_t mode);
  // Puts the finished file at the path: over an existing file when replace is true, else only
  // when nothing has that name at this moment (Exists otherwise). The folder's fsync follows.
  // Either way the temporary file is gone afterwards.
  [[nodiscard]] Error Commit(bool replace);
  // Removes the temporary file; what stands at the path stays as it was.
  void Discard() noexcept;

  // Tests: behave as on a file system without files that have no name, or as in a root
  // without /proc.
  static void UseNamedFilesForTests(bool named) noexcept;
  static void HideProcForTests(bool hidden) noexcept;

 private:
  [[nodiscard]] Error GiveName();
  [[nodiscard]] std::string HiddenName() const;
  [[nodiscard]] std::string HiddenStem() const;
  [[nodiscard]] std::string FolderPrefix() const;
  void RemoveStaleTemporaries() const;

  Io& io_;
  std::string path_;
  std::string folder_;
  std::string tempName_;  // once the file has a name in the folder
  WriteEnd end_;
  bool anonymous_ = false;
  std::size_t nameMax_ = 255;
  uint32_t mode_ = 0600;
};

}  // namespace tavrelin::platform
