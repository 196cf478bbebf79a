/*
 * Sorts the arguments with a comparator that settles the given name order's ties, so only
 * identical strings compare equal.
 */
#include "app/FileList.h"

#include <algorithm>

namespace tavrelin::dialog {

std::vector<std::u16string> ListEntries(std::vector<std::u16string> Arguments,
                                        const NameOrder& Before) {
  std::sort(Arguments.begin(), Arguments.end(),
            [&Before](const std::u16string& a, const std::u16string& b) {
              if (Before(a, b)) return true;
              if (Before(b, a)) return false;
              // Reached only when neither name precedes the other: if case is ignored, "A" still
              // comes before "a" (0x41 < 0x61).
              return a < b;
            });
  return Arguments;
}

}  // namespace tavrelin::dialog
