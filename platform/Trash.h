#pragma once

#include <string>

#include "Files.h"

namespace tavrelin::platform {

// The desktop's trash, where a file that is about to be replaced can be kept so that the user can
// restore it (on Linux the freedesktop.org trash: the home trash, or .Trash-$uid at the top of
// another file system, each with its .trashinfo). The file itself stays where it is: the trash
// gets a second name of the same file, so that the name is replaced afterwards in one step.
struct TrashEntry {
  std::string file;  // the name in the trash
  std::string info;  // what the file manager reads to restore it
};

// Gives the file at path a name in the trash. Fails where the trash cannot be used (no trash on
// that file system that this user may write, a file system without hard links).
[[nodiscard]] Error KeepInTrash(const std::string& path, TrashEntry& entry);

// Takes an entry out again (the replacement did not happen).
void DropFromTrash(const TrashEntry& entry) noexcept;

}  // namespace tavrelin::platform
