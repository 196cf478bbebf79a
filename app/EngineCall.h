#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/BatchOutcome.h"

namespace tavrelin::dialog {

// The dialog's only door to the engine. Paths are the system's bytes.

// The Action command's rules: every entry judged before the first file is processed (an entry
// that is not an existing plain file is skipped), the others processed in order, each by its
// suffix and each output judged when its turn comes, an existing output replaced (it goes to
// the trash first), and the batch ended at the first input or output error.
[[nodiscard]] engine::Options BatchOptions();
[[nodiscard]] engine::Plan PlanBatch(const std::vector<std::string>& Entries);

// The batch of a plan made by PlanBatch, with BatchOptions and what the caller added to them
// (progress, cancel, notices). One outcome per entry; never throws.
[[nodiscard]] std::vector<FileOutcome> RunBatch(engine::Plan Plan, std::u16string_view Passphrase,
                                                const engine::Options& Options);

}  // namespace tavrelin::dialog
