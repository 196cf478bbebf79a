#pragma once

#include <string>
#include <string_view>

#include "Files.h"

namespace tavrelin::platform {

// The desktop's trash, where a file that is about to be replaced can be kept so that the user can
// restore it (on Linux the freedesktop.org trash: the home trash, or .Trash-$uid at the top of
// another file system, each with its .trashinfo; on Windows the Recycle Bin). The file itself
// stays where it is: the trash gets a second name of the same file, so that the name is replaced
// afterwards in one step.
struct TrashEntry {
  std::string file;  // the second name (in the trash, or beside the file until FinishTrash)
  std::string info;  // what the file manager reads to restore it; on Windows the file's own name
};

// Gives the file at path a name in the trash. Fails where the trash cannot be used (no trash on
// that file system that this user may write, a file system without hard links). word: where the
// trash takes the file under a name of its own (Windows), what marks it as the replaced one, in
// the user's language: "bericht (WORD).txt".
[[nodiscard]] Error KeepInTrash(const std::string& path, std::string_view word, TrashEntry& entry);

// Takes an entry out again (the replacement did not happen).
void DropFromTrash(const TrashEntry& entry) noexcept;

// After the replacement: where the second name is not in the trash yet (Windows, whose Recycle
// Bin takes files only through the shell), moves it there. An error: the trash did not take it,
// and the second name is gone, so that the file was replaced without a copy in the trash. Nothing
// to do on Linux.
[[nodiscard]] Error FinishTrash(const TrashEntry& entry) noexcept;

}  // namespace tavrelin::platform
