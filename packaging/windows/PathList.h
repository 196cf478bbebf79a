// The machine's search path as a list of folders separated by ';', as the registry holds it.
// The tool that the installer runs to add and remove the folder of tavrelin-cli.exe changes only
// that folder's entry and keeps every other character of the list as it was.
#pragma once

#include <string>
#include <string_view>

namespace tavrelin::installer {

// Windows takes an environment variable of at most 32,767 characters with its terminating zero.
inline constexpr std::size_t kMaxPathLength = 32766;

// Whether folder is an entry of path; letter case is ignored, as Windows does for names.
bool HasEntry(std::wstring_view path, std::wstring_view folder);

// path with folder as its last entry: ";folder" after whatever stands there, so that
// RemoveEntry gives the list back exactly, a trailing ';' and empty entries included.
std::wstring WithEntry(std::wstring_view path, std::wstring_view folder);

// path without any entry equal to folder, each with the separator before it (after it for the
// first entry).
std::wstring WithoutEntry(std::wstring_view path, std::wstring_view folder);

}  // namespace tavrelin::installer
