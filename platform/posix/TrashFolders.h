#pragma once

#include <string>

namespace tavrelin::platform {

// The trash at the top of a file system that is not the home trash's, by the freedesktop.org
// rules: top/.Trash/UID where top/.Trash is a real folder (not a link) with the sticky bit, else
// top/.Trash-UID. Either must be a real folder of this user's that nobody else may write, as must
// its files and info folders; a missing one is made, 0700. Empty where neither may be used.
[[nodiscard]] std::string TopTrash(const std::string& top);

// A trash folder as the rules above ask, made (0700) where it is missing.
[[nodiscard]] bool UsableTrashFolder(const std::string& path);

}  // namespace tavrelin::platform
