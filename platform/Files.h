#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ErrorKind.h"

namespace tavrelin::platform {

// The operating system as the engine sees it: files by path, read and write ends, a hidden
// temporary file beside an output, and the commit that puts it in place. Paths are UTF-8 on every
// system (bytes as they stand where the system's names are bytes).

// What went wrong (ErrorKind.h); the number is the system's own (errno, or a Windows error code)
// for its text.
using ErrorKind = tavrelin::ErrorKind;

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

// Which file a name leads to; two names lead to the same file when their ids are equal. An empty
// id (what a pipe or device gets where the system gives it no identity) names no file: it equals
// nothing, not even another empty one. The order is only for sorting.
struct FileId {
  uint64_t volume = 0;
  uint64_t index = 0;
  [[nodiscard]] bool Empty() const noexcept { return volume == 0 && index == 0; }
  friend bool operator==(const FileId& a, const FileId& b) noexcept {
    return !a.Empty() && a.volume == b.volume && a.index == b.index;
  }
  friend auto operator<=>(const FileId&, const FileId&) = default;
};

struct FileInfo {
  FileKind kind = FileKind::Missing;
  uint64_t size = 0;
  uint32_t mode = 0;  // permission bits (rwx for owner, group, others)
  uint64_t links = 0;
  FileId id;
  // When the content was last modified, in the system's units (0 where it keeps none): equal at
  // two looks at a file, it says the content was left as it was, as far as the system's clock
  // tells. (The change time would say more, but a rename or a new link changes it too.)
  int64_t modified = 0;
};

// The file a path names: after following links, or the name itself (a link stays a link).
enum class Follow { Links, NotLinks };
[[nodiscard]] Error Inspect(const std::string& path, Follow follow, FileInfo& info);

// What a new file may get: the permission bits that the process's creation mask allows.
// The mask is read once per run (it takes a look at /proc): CreationMask, then AllowedMode.
[[nodiscard]] uint32_t CreationMask() noexcept;
[[nodiscard]] uint32_t AllowedMode(uint32_t mode, uint32_t mask) noexcept;

// "a/b/c" gives "a/b" and "c"; a name without a folder is in ".".
[[nodiscard]] std::string FolderOf(const std::string& path);
[[nodiscard]] std::string NameOf(const std::string& path);

// What two outputs are compared by, to find two that are one file to the file system before
// either exists: the path, and the name in its folder, as the system will take them, to compare
// byte for byte. POSIX: the path without its "." steps (a ".." step is the system's to follow:
// after a link to a folder it leads elsewhere than the text suggests), and the name as it stands.
// Windows: the full path that the system makes of the text (GetFullPathNameW:
// "." and ".." resolved, the trailing dots and spaces of a name dropped) and its last step, in
// upper case, since its file systems take a name in any letter case for the same name.
struct OutputKey {
  std::string path;
  std::string name;
};
[[nodiscard]] OutputKey KeyOf(const std::string& path);

// Whether the folder has an entry of exactly this name, not merely one that the file system takes
// for it (in another letter case, say).
[[nodiscard]] bool HasEntry(const std::string& folder, std::string_view name);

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
// read(2) and write(2). StartWriteback, SyncData and SyncFolder may be called from several
// threads at once, each on a file or folder of its own, and so may LinkOpen where a file gets its
// hidden name just before its data sync (TempFile::Sync).
class Io {
 public:
  virtual ~Io() = default;
  virtual long Read(ReadEnd end, std::span<uint8_t> buf);
  virtual long Write(WriteEnd end, std::span<const uint8_t> buf);
  // Starts writing the file's data to the disk and returns without waiting for it, so that a
  // later SyncData has less to wait for. Only a hint: nothing is promised until SyncData.
  virtual Error StartWriteback(WriteEnd end);
  // Data and size on the disk (fdatasync); the file's own metadata as needed to read it back.
  virtual Error SyncData(WriteEnd end);
  // The names in a folder on the disk.
  virtual Error SyncFolder(const std::string& folder);
  virtual Error Rename(const std::string& from, const std::string& to, bool replace);
  // Swaps two names in one step; NotSupported where the file system cannot.
  virtual Error Exchange(const std::string& a, const std::string& b);
  virtual Error Link(const std::string& from, const std::string& to);
  // Gives an open file that has no name the name to (never over an existing one).
  virtual Error LinkOpen(WriteEnd end, const std::string& to);
  virtual Error Remove(const std::string& path);

  // Polled while a read or write waits on a pipe or terminal; true gives up with Cancelled.
  std::function<bool()> cancelled;
};

// How many files this process may hold open at once.
[[nodiscard]] std::size_t OpenFileLimit() noexcept;

// read until buf is full or the input ends: the bytes read, or -1 (LastError tells why).
long ReadFully(Io& io, ReadEnd end, std::span<uint8_t> buf);
// write all of buf.
[[nodiscard]] Error WriteFully(Io& io, WriteEnd end, std::span<const uint8_t> buf);

// A file held at its name for a moment: while it is held, no other program can rename, replace
// or delete it, so the name leads to that very file; others may still read and write it. On
// Windows it is open without sharing deletion (which the commit's own replacing rename needs too:
// Release just before it). Where the commit swaps two names in one step and so tells the file it
// replaced (POSIX), nothing is held: Hold gives NotSupported.
class HeldFile {
 public:
  HeldFile() = default;
  ~HeldFile() { Release(); }
  HeldFile(HeldFile&& other) noexcept
      : value_(std::exchange(other.value_, -1)), info_(other.info_) {}
  HeldFile& operator=(HeldFile&& other) noexcept {
    if (this != &other) {
      Release();
      value_ = std::exchange(other.value_, -1);
      info_ = other.info_;
    }
    return *this;
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // The file at path, not following a link. NotFound where nothing is there; InUse where another
  // program has it open without sharing it so (a replacing rename would fail as well).
  [[nodiscard]] Error Hold(const std::string& path);
  // What is held (a link counts as a link), while it is.
  [[nodiscard]] const FileInfo& info() const noexcept { return info_; }
  [[nodiscard]] bool held() const noexcept { return value_ != -1; }
  void Release() noexcept;

 private:
  intptr_t value_ = -1;
  FileInfo info_;
};

// What killed runs left in a folder, read once per run: hidden files named after an output with
// the program's own mark, ".NAME.tavrelin-CCCCCCCC-RRRRRRRRRRRRRRRR" (NAME cut to fit the
// folder's longest name, C a check of the whole NAME in 8 hex digits, R 16 random hex digits). A
// temporary file without a name leaves none, but an earlier output keeps such a name for a moment
// while it is replaced.
class Leftovers {
 public:
  explicit Leftovers(const std::string& folder);
  // Removes those of the output with this name that are regular files of this user's (hidden, on
  // Windows), open nowhere (a running Tavrelin holds its own open and locked) and none of inputs.
  // For after the output's own commit: until then they are all the run knows of the output.
  void RemoveFor(const std::string& name, std::span<const FileId> inputs);

 private:
  std::string prefix_;
  std::size_t nameMax_ = 255;
  std::vector<std::string> found_;  // the marked names, sorted
};

// The folders that took new files earlier in a run, with what was learnt of each: the next
// temporary file in one of them is made without looking again. A folder that was refused is
// looked at every time, so that its error is today's.
class TakingFolders {
 public:
  struct Folder {
    std::size_t nameMax = 0;  // the longest name the folder allows
    // Whether a data sync of a file without a name makes its data last there (sys::SyncsUnnamed).
    bool syncsUnnamed = true;
  };
  // A folder already seen to take new files, or nothing.
  [[nodiscard]] const Folder* Find(const std::string& folder) const noexcept {
    for (const auto& [name, seen] : seen_)
      if (name == folder) return &seen;
    return nullptr;
  }
  void Add(const std::string& folder, const Folder& seen) {
    if (seen_.size() >= kKept) seen_.erase(seen_.begin());
    seen_.emplace_back(folder, seen);
  }

 private:
  static constexpr std::size_t kKept = 64;  // a run writes to a few folders at a time
  std::vector<std::pair<std::string, Folder>> seen_;
};

// The new content of an output, in a file of its own beside it until Commit puts it at the output
// path whole. Where the file system allows, the file has no name until then (on btrfs, until its
// data sync), so that not even a killed process leaves it behind; elsewhere it has a hidden name
// from the start (Leftovers says which), and is held open and locked while this process writes
// it, so that a later run can tell a leftover of a killed run from a file in use. A file it
// replaces keeps such a name from Place until Settle.
class TempFile {
 public:
  explicit TempFile(Io& io, TakingFolders* folders = nullptr) : io_(io), folders_(folders) {}
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Checks what can be checked before the work: the folder exists and takes new files, the name
  // can be created, and no directory or special file stands at the path. Then makes the file.
  // A caller that has just looked at the path (Inspect, not following links) passes what it
  // found there, which is not looked at again.
  [[nodiscard]] Error Create(const std::string& path, const FileInfo* existing = nullptr);
  // The checks of Create alone: the file itself is made by Open, later and on any thread, for a
  // caller that keeps the content until then.
  [[nodiscard]] Error Check(const std::string& path, const FileInfo* existing = nullptr);
  [[nodiscard]] Error Open();
  [[nodiscard]] WriteEnd end() const noexcept { return end_; }

  // Gives the file the permission bits mode, less those the file it replaces lacks (what Create
  // found at the path), and that file's group and access control list: a replaced file's content
  // never becomes readable by more users. Where the group or the list cannot be given, the bits
  // of those it would have kept out go.
  [[nodiscard]] Error SetMode(uint32_t mode);
  // Writes the file's data to the disk and waits for it. Where the file system's data sync makes
  // nothing last for a file without a name (btrfs), the file gets its hidden name first.
  [[nodiscard]] Error Sync();
  // SetMode, then Sync.
  [[nodiscard]] Error Finish(uint32_t mode);
  // Gives a file made without a name its hidden name in the folder now, so that a commit that
  // replaces has only its rename left (Place does it otherwise). A file with a name keeps it.
  [[nodiscard]] Error GiveName();

  // Puts the finished file at the path: over an existing file when replace is true, else only
  // when nothing has that name at this moment (Exists otherwise). Either way the temporary file
  // is gone afterwards. Until the folder's fsync the new name may not survive a crash, so an
  // earlier file at the path keeps a hidden name of its own until then: a file system without a
  // journal may otherwise free and discard its blocks before the folder's new entry is on the
  // disk, and a crash would leave neither version. A file held at the path (held, which may be
  // empty) is released just before the rename that replaces it, and not a step earlier.
  [[nodiscard]] Error Place(bool replace, HeldFile* held = nullptr);
  // After the folder's fsync returned: the earlier file's hidden name goes. True when there was
  // one, so that a later fsync of the folder can make its removal last as well.
  bool Settle() noexcept;
  // The same for a caller that removes the name itself, later: the name, or nothing.
  [[nodiscard]] std::string ReleaseEarlier() noexcept;
  // After the folder's fsync failed: the earlier file is put back at the path, or the new name
  // removed where nothing stood there. A file that cannot be put back stays new.
  void Undo() noexcept;
  // Place, the folder's fsync, then Settle (or Undo when the fsync failed).
  [[nodiscard]] Error Commit(bool replace);

  // Removes the temporary file; what stands at the path stays as it was. After Place: drops the
  // earlier file's hidden name.
  void Discard() noexcept;

  [[nodiscard]] const std::string& folder() const noexcept { return folder_; }
  // What stood at the path when Create looked (the name itself: a link stays a link).
  [[nodiscard]] const FileInfo& existing() const noexcept { return existing_; }
  // From Place until Settle: the hidden name of the file that Place swapped out of the path, or
  // nothing (nothing stood there, or the system keeps no such name).
  [[nodiscard]] const std::string& earlier() const noexcept { return earlier_; }
  // From Place on: the file at the path as Place left it (Missing where it could not be looked
  // at).
  [[nodiscard]] const FileInfo& placedFile() const noexcept { return placedFile_; }
  // From Place on: whether the file put in place replaced one there (kept under earlier() where
  // the system keeps such a name).
  [[nodiscard]] bool replacedOne() const noexcept { return replacedOne_; }

 private:
  [[nodiscard]] std::string HiddenName() const;
  [[nodiscard]] std::string FolderPrefix() const;
  [[nodiscard]] Error Close() noexcept;
  FileInfo KeepEarlier();
  [[nodiscard]] Error SwapIn();
  [[nodiscard]] Error TakeFreeName(HeldFile* held);
  [[nodiscard]] Error Replace(HeldFile* held);

  Io& io_;
  TakingFolders* folders_;
  std::string path_;
  std::string folder_;
  std::string tempName_;  // once the file has a name in the folder
  WriteEnd end_;
  FileInfo existing_;
  // From Place on: the hidden name of the file that stood at the path, and whether nothing did.
  bool placed_ = false;
  std::string earlier_;
  bool nothingEarlier_ = false;
  bool replacedOne_ = false;  // the commit replaced a file at the path
  FileInfo placedFile_;
  bool anonymous_ = false;
  bool syncsUnnamed_ = true;
  std::size_t nameMax_ = 255;
  uint32_t mode_ = 0600;
};

}  // namespace tavrelin::platform
