#include "batch/BatchRun.h"

namespace tavrelin::engine {

using OnCancel = GroupCommit::OnCancel;

BatchRun::BatchRun(RunContext& run, std::vector<FileOutcome>& outcomes)
    : run_(run),
      outcomes_(outcomes),
      group_(run.io, run.options, run.placed),
      final_(outcomes.size()) {}

bool BatchRun::Process(std::size_t slot, const Job& job, std::size_t fileIndex,
                       std::size_t fileCount) noexcept {
  try {
    return ProcessJob(slot, job, fileIndex, fileCount);
  } catch (const std::exception& e) {
    // A report that failed is of a file that is done: it stays as it is.
    if (final_[slot]) {
      Stop();
      return false;
    }
    // As Guarded says it of a file's own work.
    FileOutcome& o = outcomes_[slot];
    const bool noMemory = OutOfMemory(e);
    o.status = FileStatus::Failed;
    o.error = noMemory ? platform::ErrorOf(platform::ErrorKind::NoMemory).code : 0;
    o.errorKind = noMemory ? platform::ErrorKind::NoMemory : platform::ErrorKind::Other;
    o.outputFailed = false;
    o.errorText.clear();
    try {
      o.errorText = noMemory ? platform::ErrorText(o.error) : e.what();
      if (order_.empty() || order_.back() != slot) order_.push_back(slot);
      (void)Take(group_.Commit(OnCancel::Finish));
      Final(slot, o);
    } catch (const std::exception&) {
      // Not even the report: the outcome stands as it is.
    }
    return false;
  }
}

bool BatchRun::ProcessJob(std::size_t slot, const Job& job, std::size_t fileIndex,
                          std::size_t fileCount) {
  order_.push_back(slot);
  // Opened first, so that what it is comes from the file itself; a failure is reported when the
  // file is staged, after the group before it, which may be what makes the input.
  auto in = std::make_unique<platform::InputFile>();
  if (in->Open(job.input)) in.reset();
  const platform::FileInfo input = in ? in->info() : platform::FileInfo{};
  const uint64_t size = input.size;
  // A group that must go first is finished even when a cancel comes meanwhile: the cancel drops
  // this file, the one in hand, instead.
  const bool holds = group_.Holds(job, input);
  // The group may put a new file at the input's name: that one is read. The old one is let go
  // first, since Windows replaces no name of a file that is open.
  if (holds) in.reset();
  if ((!group_.Takes(size) || holds) && !Take(group_.Commit(OnCancel::Finish)))
    return Unreached(slot);
  if (size > group_.limits().bytes) {
    FileOutcome o = Guarded(job, [&] {
      LookForLeftovers(job.output);
      return ProcessFile(run_, job, fileIndex, fileCount, in.get());
    });
    const bool goesOn = !EndsRun(o, run_.options);
    Final(slot, std::move(o));
    return goesOn;
  }

  StagedFile staged;
  FileOutcome o = Guarded(job, [&] {
    LookForLeftovers(job.output);
    staged = StageFile(run_, job, fileIndex, fileCount, in.get(), true);
    return staged.outcome;
  });
  in.reset();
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

void BatchRun::Stop() noexcept {
  GroupCommit::Committed done = group_.Commit(OnCancel::Finish);
  try {
    (void)Take(std::move(done));
  } catch (const std::exception&) {
    // As in Finish.
  }
}

void BatchRun::Cancel(std::size_t slot) noexcept {
  Stop();
  try {
    order_.push_back(slot);
    FileOutcome o = outcomes_[slot];
    o.status = FileStatus::Cancelled;
    Final(slot, std::move(o));
  } catch (const std::exception&) {
    // Without memory for the report the file stays not processed, which it is.
  }
}

void BatchRun::Finish() noexcept {
  GroupCommit::Committed last = group_.Commit(OnCancel::Discard);
  try {
    (void)Take(std::move(last));
  } catch (const std::exception&) {
    // The outcomes are in place; only reports are missing.
  }
  group_.Close();
  RetryLeftNames();
}

void BatchRun::NoteLeftName(std::size_t slot) {
  if (!outcomes_[slot].secondNameLeft.empty()) leftNames_.push_back(slot);
}

// Once the other program lets the file go, its second name can go: what stays is said in the
// file's outcome.
void BatchRun::RetryLeftNames() noexcept {
  std::erase_if(leftNames_, [this](std::size_t slot) {
    FileOutcome& o = outcomes_[slot];
    if (!platform::DropLeftName(o.secondNameLeft, o.output)) return false;
    o.secondNameLeft.clear();
    return true;
  });
}

// A kill can leave hidden files of an output (Leftovers): the next run that writes the output
// removes them once its own file is in place, and never one of its inputs. Each folder is read
// once, before this run writes there.
void BatchRun::LookForLeftovers(const std::string& output) {
  const std::string folder = platform::FolderOf(output);
  if (!leftovers_.contains(folder)) leftovers_.emplace(folder, platform::Leftovers(folder));
}

// After the file is done and its outcome is in place: a clean-up that memory runs out for is left
// to the next run that writes the output, and never turns a written file into a failed one.
void BatchRun::RemoveLeftovers(const std::string& output) noexcept {
  try {
    const auto it = leftovers_.find(platform::FolderOf(output));
    if (it != leftovers_.end()) it->second.RemoveFor(platform::NameOf(output), run_.inputs);
  } catch (const std::exception&) {
    // As above.
  }
}

// Every outcome is in place before the first report, which may fail for want of memory.
bool BatchRun::Take(GroupCommit::Committed committed) {
  for (auto& [slot, o] : committed.outcomes) {
    outcomes_[slot] = std::move(o);
    final_[slot] = true;
  }
  for (const auto& placed : committed.outcomes) {
    if (const FileOutcome& o = outcomes_[placed.first]; o.status == FileStatus::Written)
      RemoveLeftovers(o.output);
    NoteLeftName(placed.first);
  }
  RetryLeftNames();
  Report();
  return !committed.ended;
}

bool BatchRun::Unreached(std::size_t slot) {
  Final(slot, outcomes_[slot]);  // not processed
  return false;
}

void BatchRun::Final(std::size_t slot, FileOutcome o) {
  outcomes_[slot] = std::move(o);
  final_[slot] = true;
  if (outcomes_[slot].status == FileStatus::Written) RemoveLeftovers(outcomes_[slot].output);
  NoteLeftName(slot);
  RetryLeftNames();
  Report();
}

void BatchRun::Report() {
  for (; !order_.empty() && final_[order_.front()]; order_.pop_front()) {
    const FileOutcome& done = outcomes_[order_.front()];
    // A file the run did not reach is the front end's to list at the end.
    if (run_.options.onOutcome && done.status != FileStatus::NotProcessed)
      run_.options.onOutcome(done);
  }
}

}  // namespace tavrelin::engine
