/*
 * A thin layer between the dialog and the engine: one function fixes the batch rules, one plans
 * with them, and one runs the finished plan.
 */
#include "app/EngineCall.h"

namespace tavrelin::dialog {

engine::Options BatchOptions() {
  engine::Options options;
  options.replace = engine::Replace::ToTrash;
  options.stopOnFailure = true;
  options.skipNonFiles = true;
  options.judgeOutputsFirst = false;
  return options;
}

engine::Plan PlanBatch(const std::vector<std::string>& Entries) {
  engine::Request request;
  request.inputs = Entries;
  return engine::PlanRun(request, BatchOptions());
}

std::vector<FileOutcome> RunBatch(engine::Plan Plan, std::u16string_view Passphrase,
                                  const engine::Options& Options) {
  // The plan is moved into the engine, so one plan serves one run.
  return engine::RunPlan(std::move(Plan), Passphrase, Options);
}

}  // namespace tavrelin::dialog
