#include "BatchRun.h"

namespace tavrelin::engine {

using OnCancel = GroupCommit::OnCancel;

BatchRun::BatchRun(RunContext& run, std::vector<FileOutcome>& outcomes)
    : run_(run), outcomes_(outcomes), group_(run.io, run.options), final_(outcomes.size()) {}

bool BatchRun::Process(std::size_t slot, const Job& job, std::size_t fileIndex,
                       std::size_t fileCount) {
  order_.push_back(slot);
  platform::FileInfo input;
  const uint64_t size =
      platform::Inspect(job.input, platform::Follow::Links, input) ? 0 : input.size;
  // A group that must go first is finished even when a cancel comes meanwhile: the cancel drops
  // this file, the one in hand, instead.
  if ((!group_.Takes(size) || group_.Holds(job, input)) && !Take(group_.Commit(OnCancel::Finish)))
    return Unreached(slot);
  if (size > group_.limits().bytes) {
    FileOutcome o = Guarded(job, [&] {
      RemoveLeftovers(job.output);
      return ProcessFile(run_, job, fileIndex, fileCount);
    });
    const bool goesOn = !EndsRun(o, run_.options);
    Final(slot, std::move(o));
    return goesOn;
  }

  StagedFile staged;
  FileOutcome o = Guarded(job, [&] {
    RemoveLeftovers(job.output);
    staged = StageFile(run_, job, fileIndex, fileCount);
    return staged.outcome;
  });
  if (staged.temp) {
    group_.Add(slot, std::move(staged), size);
    return true;
  }
  // The files before this one were complete: a cancel or a failure here leaves them done.
  const bool ends = EndsRun(o, run_.options);
  if (ends) (void)Take(group_.Commit(OnCancel::Finish));
  Final(slot, std::move(o));
  return !ends;
}

void BatchRun::Stop() { (void)Take(group_.Commit(OnCancel::Finish)); }

void BatchRun::Finish() {
  (void)Take(group_.Commit(OnCancel::Discard));
  group_.Close();
}

// A kill in the moment an output was replaced can leave its earlier file under a hidden name: the
// next run that writes the output removes it. Each folder is read once, before this run writes
// there.
void BatchRun::RemoveLeftovers(const std::string& output) {
  const std::string folder = platform::FolderOf(output);
  auto it = leftovers_.find(folder);
  if (it == leftovers_.end()) it = leftovers_.emplace(folder, platform::Leftovers(folder)).first;
  it->second.RemoveFor(platform::NameOf(output));
}

bool BatchRun::Take(GroupCommit::Committed committed) {
  for (auto& [slot, o] : committed.outcomes) Final(slot, std::move(o));
  return !committed.ended;
}

bool BatchRun::Unreached(std::size_t slot) {
  Final(slot, outcomes_[slot]);  // not processed
  return false;
}

void BatchRun::Final(std::size_t slot, FileOutcome o) {
  outcomes_[slot] = std::move(o);
  final_[slot] = true;
  for (; !order_.empty() && final_[order_.front()]; order_.pop_front()) {
    const FileOutcome& done = outcomes_[order_.front()];
    // A file the run did not reach is the front end's to list at the end.
    if (run_.options.onOutcome && done.status != FileStatus::NotProcessed)
      run_.options.onOutcome(done);
  }
}

}  // namespace tavrelin::engine
