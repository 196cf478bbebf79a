#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"

// What each system supplies to the commit written once in TempFile.cpp and to the error kinds in
// Io.cpp: a handful of calls on a name or an open end. Not for use outside platform/.
namespace tavrelin::platform::sys {

// One row of the system's error numbers: a number and the kind it means. A kind's number for
// ErrorOf is the first row that names it; a number's kind is the first row that has it.
struct ErrorRow {
  int code;
  ErrorKind kind;
};
[[nodiscard]] std::span<const ErrorRow> ErrorTable() noexcept;
// The number for a kind no row names (Io and Other).
[[nodiscard]] int FallbackCode() noexcept;

// Whether a path ends in a separator, and so names a folder.
[[nodiscard]] bool EndsInSeparator(const std::string& path) noexcept;
// A name's length in the units of the file system's limit (bytes, or UTF-16 code units), and the
// bytes of the longest start of it that keeps whole characters within units.
[[nodiscard]] std::size_t NameUnits(std::string_view name);
[[nodiscard]] std::size_t CutToUnits(std::string_view name, std::size_t units);
// Whether this process may make new names in the folder; the longest name the folder takes.
[[nodiscard]] Error MayCreateIn(const std::string& folder);
[[nodiscard]] std::size_t NameMax(const std::string& folder);

// A file without a name in the folder (NotSupported where there are none, or where it could not
// be named later; withoutProc behaves as in a root without /proc).
[[nodiscard]] Error OpenUnnamed(const std::string& folder, bool withoutProc, WriteEnd& end);
// Whether a data sync of a file without a name makes its data last on the folder's file system.
// btrfs's fsync logs nothing for a file without links: its data reaches the disk, but not what
// leads to it until the next transaction commits, so that a name given later, and then synced with
// its folder, would lead to an empty file after a power cut.
[[nodiscard]] bool SyncsUnnamed(const std::string& folder);
// A new file at path, hidden and locked as a running Tavrelin's own, so that no clean-up takes it
// for a leftover. Exists when the name is taken.
[[nodiscard]] Error CreateHidden(const std::string& path, WriteEnd& end);
// The same lock on a file that gets its hidden name later.
void Lock(WriteEnd end) noexcept;
// The permission bits of an open file, where the system keeps them on the file itself.
[[nodiscard]] Error ApplyMode(WriteEnd end, uint32_t mode);
// What a new file takes over from the file at replaced before it replaces it, so that nobody may
// read it whom the replaced file kept out: its group and its access control list. The permission
// bits mode, less the group's where the group could not be given, and less the group's and the
// others' where the list could not be read or copied.
[[nodiscard]] uint32_t KeepAccessOf(const std::string& replaced, WriteEnd end,
                                    uint32_t mode) noexcept;
// Whether the file must be closed before a rename can move it (Windows: opened without sharing
// deletion), and what it needs just before that: shown, not hidden.
[[nodiscard]] bool ClosesBeforeRename() noexcept;
[[nodiscard]] Error BeforeRename(WriteEnd end);
[[nodiscard]] Error Close(WriteEnd end) noexcept;
// After the rename: what the file gets only once it has the output's name (Windows: read-only).
void AfterPlace(const std::string& path, uint32_t mode) noexcept;
// Whether a file that a rename replaces can lose its blocks before the folder's new entry is on
// the disk (a file system without a journal), so that it must keep a second name until then.
[[nodiscard]] bool KeepsEarlier() noexcept;

// The path of a name in a folder.
[[nodiscard]] std::string InFolder(const std::string& folder, std::string_view name);
// Every name in a folder, once.
void ListNames(const std::string& folder, const std::function<void(std::string_view)>& each);
// Removes a leftover of a killed run, and nothing else: a regular file of this user's (hidden on
// Windows) that no process has open, and none of the run's inputs.
void RemoveLeftover(const std::string& path, std::span<const FileId> inputs) noexcept;

}  // namespace tavrelin::platform::sys
