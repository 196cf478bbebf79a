/*
 * Sends a controller's later batches through a caller's platform::Io.
 */
#include "app/BatchControllerTesting.h"

#include "batch/EngineInternals.h"

namespace tavrelin::dialog {

void BatchControllerTesting::SetIo(BatchController& Controller, platform::Io* Io) {
  // Captures only the pointer, so Io must outlive the batches run through it.
  Controller.run_ = [Io](engine::Plan Plan, std::u16string_view Passphrase,
                         const engine::Options& Options) {
    engine::RunOptions options(Options);
    options.io = Io;
    return engine::RunPlan(std::move(Plan), Passphrase, options);
  };
}

}  // namespace tavrelin::dialog
