/*
 * Splits the list into views, compares each with the folder, and builds changed lists as new
 * strings, so kept entries are copied character for character.
 */
#include "packaging/windows/PathList.h"

#include <windows.h>

#include <vector>

namespace tavrelin::installer {
namespace {

// The lengths are passed because a view into the list has no terminating zero after it.
bool SameFolder(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The entries of path, empty ones included: "a;;b;" has four.
std::vector<std::wstring_view> Entries(std::wstring_view path) {
  // The views point into the caller's text, which must outlive them. An empty path gives one empty
  // entry.
  std::vector<std::wstring_view> entries;
  for (;;) {
    const std::size_t end = path.find(L';');
    entries.push_back(path.substr(0, end));
    if (end == std::wstring_view::npos) return entries;
    path.remove_prefix(end + 1);
  }
}

}  // namespace

bool HasEntry(std::wstring_view path, std::wstring_view folder) {
  for (std::wstring_view entry : Entries(path))
    if (SameFolder(entry, folder)) return true;
  return false;
}

std::wstring WithEntry(std::wstring_view path, std::wstring_view folder) {
  std::wstring result(path);
  if (!result.empty()) result += L';';
  result += folder;
  return result;
}

std::wstring WithoutEntry(std::wstring_view path, std::wstring_view folder) {
  std::wstring result;
  bool first = true;
  for (std::wstring_view entry : Entries(path)) {
    if (SameFolder(entry, folder)) continue;
    // A flag rather than result.empty(), since a kept first entry may itself be empty: ";b"
    // without "a" stays ";b".
    if (!first) result += L';';
    result += entry;
    first = false;
  }
  return result;
}

}  // namespace tavrelin::installer
