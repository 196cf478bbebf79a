#pragma once

#include <functional>
#include <string>

namespace tavrelin::platform {

// The older shell call (SHFileOperationW) deletes a file for good, without a word, where the
// Recycle Bin cannot take it (a volume without one, a file too large for it). So a file counts as
// recycled only when the call reports it done and the bin of its drive holds more items than
// before. The calls are the shell's, or a test's.
struct RecycleCalls {
  std::function<long long(const std::wstring& path)> itemsInBin;  // -1 when it cannot tell
  std::function<bool(const std::wstring& path)> deleteToBin;      // true: reported done
};
[[nodiscard]] bool RecycledByCount(const std::wstring& path, const RecycleCalls& calls);

}  // namespace tavrelin::platform
