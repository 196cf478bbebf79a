#pragma once

#include <functional>
#include <string>

namespace tavrelin::platform::seams {

// Tests only: on Windows, FinishTrash hands the second name to recycle instead of the shell's
// Recycle Bin (true: taken); an empty function gives the shell back. Nothing on Linux, whose trash
// is a folder.
void RecycleWith(std::function<bool(const std::string& path)> recycle);

}  // namespace tavrelin::platform::seams
