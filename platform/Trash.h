#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/Files.h"

namespace tavrelin::platform {

// The desktop's trash, where a file that an output replaces is kept so that the user can restore
// it (on Linux the freedesktop.org trash: the home trash, or a trash at the top of another file
// system, each with its .trashinfo; on Windows the Recycle Bin). The file itself is never copied:
// the trash gets a second name of it, and the entry is named so that it restores beside the new
// file, "bericht (ersetzt).txt", numbered where that is taken.
struct TrashEntry {
  std::string file;  // the second name (in the trash, or beside the file until FinishTrash)
  std::string info;  // what the file manager reads to restore it; on Windows the file's own name
  FileId id;         // Linux: the file entered (for a link, the link that stood at the path)
};

// The mark of a replaced file's name in the trash, before its extension.
inline constexpr std::string_view kReplacedMark = " (ersetzt";

// What a file system's longest name is counted in: bytes (POSIX), or UTF-16 code units
// (Windows: a character of four UTF-8 bytes takes two, any other one).
enum class NameUnit { Byte, Utf16 };

// "bericht.txt" as the replaced file's name: "bericht (ersetzt).txt", with " 2" and on after the
// mark from number 2 on. The extension stays last, so that the file keeps its type (a leading dot
// starts none). Where the name would be longer than most units, the stem is cut to fit, on a
// character's boundary (never between the two halves of a UTF-16 surrogate pair).
[[nodiscard]] std::string ReplacedName(std::string_view name, int number,
                                       std::size_t most = std::string::npos,
                                       NameUnit unit = NameUnit::Byte);

// Two steps around the commit, so that the earlier file is at the path or in the trash at every
// moment, and the file kept is the one the commit actually replaced: PrepareTrash before it enters
// the file now at the path (Windows: its second name beside it, as the commit leaves the earlier
// file no name, made while hold holds the file, which the commit's rename releases; Linux: its
// entry in the trash, a link kept as a link). KeepInTrash right after it, from held, the name the
// commit left the earlier file under (Linux: the hidden name it was swapped out to): where that is
// not the file prepared (another program wrote the path in between), it is entered too, as entry.
// A kill between the two steps leaves the earlier file at the path and in the trash. Where nothing
// stood at the path, PrepareTrash enters nothing. An error: the trash cannot take this file (no
// trash on that file system that this user may use, a file system without hard links, a link on
// Windows), and the file is replaced without a copy; but InUse: another program has the file open
// so that it cannot be held (Windows), and the commit must not replace it.
[[nodiscard]] Error PrepareTrash(Io& io, const std::string& path, TrashEntry& entry,
                                 HeldFile& hold);
[[nodiscard]] Error KeepInTrash(Io& io, const std::string& path, const std::string& held,
                                const TrashEntry& prepared, TrashEntry& entry);

// Takes an entry out again (the replacement did not happen): on Linux the file goes first, so
// that a kill in between leaves no file in the trash without its .trashinfo (a .trashinfo left
// without its file goes at the next use of its name). False where the entry's file stays: on
// Windows, whose second name cannot go while another program has the file open without sharing
// its deletion (and so stays beside the file as another name of it), DropLeftName tries again.
[[nodiscard]] bool DropFromTrash(const TrashEntry& entry) noexcept;

// A second name that DropFromTrash could not take, once more: it goes while it is still a name of
// the very file at path, so that no version can be lost with it. True when it is gone.
[[nodiscard]] bool DropLeftName(const std::string& second, const std::string& path) noexcept;

// After the replacement: where the second name is not in the trash yet (Windows, whose Recycle
// Bin takes files only through the shell), moves it there. An error: the trash did not take it,
// and the second name is gone, so that the file was replaced without a copy in the trash. Nothing
// to do on Linux.
[[nodiscard]] Error FinishTrash(const TrashEntry& entry) noexcept;

}  // namespace tavrelin::platform
