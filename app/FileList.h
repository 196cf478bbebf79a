#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrelin::dialog {

// True when the first name sorts before the second: the desktop's order of names, which the
// toolkit provides (its locale's collation, letter case ignored, numbers by value).
using NameOrder = std::function<bool(std::u16string_view, std::u16string_view)>;

// The list's entries, sorted: every argument, unchanged, duplicates kept each as an entry of its
// own. Names that the order counts as equal keep a fixed order among themselves (code unit by
// code unit), so the list never depends on the order of the arguments.
[[nodiscard]] std::vector<std::u16string> ListEntries(std::vector<std::u16string> Arguments,
                                                      const NameOrder& Before);

}  // namespace tavrelin::dialog
