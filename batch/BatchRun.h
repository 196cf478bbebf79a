#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "batch/FileJob.h"
#include "batch/GroupCommit.h"

namespace tavrelin::engine {

// The files of one run in their order: small ones staged and committed in groups, a file larger
// than a group on its own. Each outcome is reported (onOutcome) in the run's order once it is
// final, which for a file of a group is once the group's folders are synced.
//
// A cancel drops the file in hand and finishes the groups before it, as their files were
// complete. After the last file, a cancel while the last group is committed drops the files of it
// not yet in place: they keep their earlier outputs and are Cancelled, as a single file is up to
// its commit.
class BatchRun {
 public:
  // outcomes[slot] holds each file's outcome so far (NotProcessed until it is final).
  BatchRun(RunContext& run, std::vector<FileOutcome>& outcomes);
  BatchRun(const BatchRun&) = delete;
  BatchRun& operator=(const BatchRun&) = delete;

  // Processes job, its outcome for outcomes[slot]. False once the run has ended: a cancel, or a
  // failure when the run stops on failures.
  // Memory that runs out outside a file's own work (the group's bookkeeping, a report) fails the
  // file in hand and ends the run; the files before it are committed as they were complete.
  bool Process(std::size_t slot, const Job& job, std::size_t fileIndex,
               std::size_t fileCount) noexcept;
  // A cancel between two files: what is done stays done, and the run ends.
  void Stop() noexcept;
  // The same before the file for slot, which is Cancelled.
  void Cancel(std::size_t slot) noexcept;
  // Commits what is still open; every outcome is final afterwards (a report that cannot be made
  // for want of memory is left out).
  void Finish() noexcept;

 private:
  bool ProcessJob(std::size_t slot, const Job& job, std::size_t fileIndex, std::size_t fileCount);
  // Reports a group's outcomes; false when the run ends there.
  bool Take(GroupCommit::Committed committed);
  bool Unreached(std::size_t slot);
  void Final(std::size_t slot, FileOutcome o);
  // The outcomes that are final, in the run's order, up to the first that is not.
  void Report();

  // The second names that failed files left (another program held the file, so that it could not
  // go at once), tried again once a file or group is done and at the end of the run.
  void NoteLeftName(std::size_t slot);
  void RetryLeftNames() noexcept;

  void LookForLeftovers(const std::string& output);
  void RemoveLeftovers(const std::string& output) noexcept;

  RunContext& run_;
  std::vector<FileOutcome>& outcomes_;
  GroupCommit group_;
  std::vector<bool> final_;
  std::deque<std::size_t> order_;  // slots not reported yet, in the run's order
  // By folder, read once before the run writes there: what the run finds there is no file of its
  // own.
  std::map<std::string, platform::Leftovers> leftovers_;
  std::vector<std::size_t> leftNames_;  // slots whose outcome names a second name left
};

}  // namespace tavrelin::engine
