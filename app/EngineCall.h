#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "BatchOutcome.h"

namespace tavrelin::dialog {

// The dialog's only door to the engine. Paths are the system's bytes.

struct EngineOptions {
  std::function<void(const Progress&)> onProgress;  // called on the batch's thread
  std::function<bool()> cancelled;                  // polled between chunks
  platform::Io* io = nullptr;                       // tests slow down or break the system's calls
};

// Whether the batch over these entries would encrypt anything: an entry that names an existing
// plain file and is not a ".cypher" name.
[[nodiscard]] bool EncryptsAny(const std::vector<std::string>& Entries);

// The Action command's batch: judges every entry before the first file is processed (an entry
// that is not an existing plain file is skipped), then processes the others in order, each by
// its suffix, replacing an existing output (which goes to the trash first), and ends at the first
// input or output error. One outcome per entry. May throw what the engine throws.
[[nodiscard]] std::vector<FileOutcome> RunEngine(const std::vector<std::string>& Entries,
                                                 std::u16string_view Passphrase,
                                                 const EngineOptions& Options);

}  // namespace tavrelin::dialog
