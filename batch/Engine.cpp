#include "batch/include/Engine.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <utility>

#include "batch/BatchRun.h"
#include "batch/EngineInternals.h"
#include "batch/FileJob.h"
#include "cipher/CCrypto.h"

namespace tavrelin::engine {
namespace {

using platform::Error;
using platform::FileInfo;
using platform::FileKind;
using platform::Follow;

bool Cancelled(const Options& options) { return options.cancelled && options.cancelled(); }

// The system's calls for a run: the caller's (tests), or the system's own, whose waits on pipes
// and terminals give up on a cancel.
class RunIo {
 public:
  explicit RunIo(const RunOptions& options) : io_(options.io ? *options.io : own_) {
    if (!io_.cancelled) io_.cancelled = options.cancelled;
  }
  platform::Io& get() { return io_; }

 private:
  platform::Io own_;
  platform::Io& io_;
};

// The stamp policy: a run that encrypts claims its stamps in the user's state file, so that no
// stamp repeats across runs and processes; a test's fixed clock stays the only source.
class RunStamps {
 public:
  RunStamps(const RunOptions& options, std::size_t encryptions)
      : ledger_(encryptions > 0 && !options.clock ? platform::DefaultStampFile()
                                                  : std::filesystem::path(),
                options.clock, Notices(options)) {
    if (encryptions == 0) return;
    ledger_.Reserve(encryptions);
    used_ = true;
  }
  // The end of the run: what the clock alone gave is recorded where it can be now.
  ~RunStamps() {
    if (used_) ledger_.Record();
  }
  RunStamps(const RunStamps&) = delete;
  RunStamps& operator=(const RunStamps&) = delete;
  [[nodiscard]] CCrypto::TimeSource Source() { return used_ ? ledger_.Source() : nullptr; }
  [[nodiscard]] StampLedger* Ledger() { return used_ ? &ledger_ : nullptr; }

 private:
  // Every problem with the state file reaches the front end, as it happens; a test's clock is
  // the only source, with no file to have problems with.
  static StampLedger::OnProblem Notices(const RunOptions& options) {
    if (options.clock || !options.onNotice) return nullptr;
    return [&options](const platform::StampProblem& problem) {
      options.onNotice({platform::StampsMayRepeat(problem) ? Notice::Kind::StampsMayRepeat
                                                           : Notice::Kind::StampFileRepaired,
                        problem.path.string(), problem.error, platform::StampProblemText(problem)});
    };
  }

  StampLedger ledger_;
  bool used_ = false;
};

std::size_t Encryptions(const std::vector<Job>& jobs) {
  std::size_t n = 0;
  for (const Job& j : jobs) n += j.direction == Direction::Encrypt;
  return n;
}

FileOutcome Refusal(const Job& job, FileStatus status) {
  FileOutcome o;
  o.path = job.input;
  o.output = job.output;
  o.direction = job.direction;
  o.status = status;
  return o;
}

// The identity of what a path leads to, if anything.
std::optional<platform::FileId> IdOf(const std::string& path) {
  FileInfo info;
  if (platform::Inspect(path, Follow::Links, info)) return std::nullopt;
  return info.id;
}

// The files a run reads, which no clean-up of leftovers may take.
void KeepInputs(RunContext& run, const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs)
    if (const auto id = input.empty() ? std::nullopt : IdOf(input)) run.inputs.push_back(*id);
}

Direction DirectionFor(Mode mode, const std::string& input) {
  switch (mode) {
    case Mode::Encrypt:
      return Direction::Encrypt;
    case Mode::Decrypt:
      return Direction::Decrypt;
    case Mode::BySuffix:
      break;
  }
  return DirectionOf(input);
}

// The refusal of one input and its output, or nothing; `inputs` are the ids of the inputs of the
// jobs that follow it.
std::optional<FileStatus> JudgeJob(const Job& job, const FileInfo& input, bool replace,
                                   const std::vector<platform::FileId>& later) {
  if (platform::NameOf(job.output).empty()) return FileStatus::NoOutputName;
  FileInfo existing;
  if (platform::Inspect(job.output, Follow::NotLinks, existing)) return std::nullopt;
  const auto id = existing.kind == FileKind::Link ? IdOf(job.output) : existing.id;
  if (id) {
    if (*id == input.id) return FileStatus::OutputIsInput;
    for (const platform::FileId& l : later)
      if (*id == l) return FileStatus::OutputReadLater;
  }
  if (const auto refusal = JudgeOutput(existing, replace)) return refusal;
  if (existing.kind == FileKind::Regular && existing.links > 1) return FileStatus::OutputLinked;
  return std::nullopt;
}

// The outputs of the jobs a plan keeps, to find a later job that writes one of them again: by its
// path as the file system takes it (platform::KeyOf: without "." steps; on Windows also without
// ".." steps, in any letter case, without trailing dots and spaces), by the folder it lies in and
// its name there (another spelling of the folder, through a link or a ".." step, is the same
// folder; two folders that one spelling could be taken for are two) and, where a file stands
// there, by that file.
class OutputsSeen {
 public:
  struct Output {
    std::string path;
    std::optional<std::pair<platform::FileId, std::string>> inFolder;
    std::optional<platform::FileId> existing;
  };
  // What a job reads, and which way.
  struct Source {
    platform::FileId input;
    Direction direction;
    friend bool operator==(const Source&, const Source&) = default;
  };
  Output Of(const Job& job) {
    platform::OutputKey key = platform::KeyOf(job.output);
    Output o{std::move(key.path), {}, IdOf(job.output)};
    if (platform::NameOf(job.output).empty() || key.name.empty()) return o;
    const std::string folder = platform::FolderOf(job.output);
    auto it = folders_.find(folder);
    if (it == folders_.end()) it = folders_.emplace(folder, IdOf(folder)).first;
    if (it->second) o.inFolder.emplace(*it->second, std::move(key.name));
    return o;
  }

  // Whether a job kept earlier writes the output; unless always, not a job that reads the same
  // input in the same direction (a path listed twice, which gives the same output anew). Two
  // names of one file read in opposite directions write one output from two contents.
  [[nodiscard]] bool Twice(const Output& o, const Source& source, bool always) const {
    auto found = [&](const auto& by, const auto& key) {
      const auto it = by.find(key);
      return it != by.end() && (always || !(it->second == source));
    };
    return found(byPath_, o.path) || (o.inFolder && found(byFolder_, *o.inFolder)) ||
           (o.existing && found(byFile_, *o.existing));
  }
  void Add(const Output& o, const Source& source) {
    byPath_.emplace(o.path, source);
    if (o.inFolder) byFolder_.emplace(*o.inFolder, source);
    if (o.existing) byFile_.emplace(*o.existing, source);
  }

 private:
  // Each output with the input of the first job that writes it, and its direction.
  std::map<std::string, Source> byPath_;
  std::map<std::pair<platform::FileId, std::string>, Source> byFolder_;
  std::map<platform::FileId, Source> byFile_;
  std::map<std::string, std::optional<platform::FileId>> folders_;
};

}  // namespace

bool FileExists(const std::string& path) noexcept {
  FileInfo info;
  return !path.empty() && !platform::Inspect(path, Follow::Links, info) &&
         info.kind == FileKind::Regular;
}

std::vector<std::string> ExistingFiles(const std::vector<std::string>& entries) {
  std::vector<std::string> files(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (FileExists(entries[i])) files[i] = entries[i];
  return files;
}

bool AboutOutput(const FileOutcome& o) noexcept {
  switch (o.status) {
    case FileStatus::OutputExists:
    case FileStatus::OutputNotFile:
    case FileStatus::OutputReadLater:
    case FileStatus::OutputLinked:
    case FileStatus::OutputTwice:
      return true;
    case FileStatus::Failed:
      return o.outputFailed;
    default:
      return false;
  }
}

namespace {

// The jobs of a run in order, each outcome into its slot of outcomes. A cancel between two files
// leaves the files done as they are; the next one is Cancelled, the rest NotProcessed.
void RunJobs(const std::vector<Job>& jobs, const std::vector<std::size_t>& slots,
             std::vector<FileOutcome>& outcomes, std::u16string_view Passphrase,
             const RunOptions& options) {
  RunStamps stamps(options, Encryptions(jobs));
  CCrypto crypto(stamps.Source());
  RunIo io(options);
  RunContext run{crypto, io.get(), options, Passphrase, stamps.Ledger()};
  {
    // Every named input, the refused ones too, and whatever else the run reads.
    std::vector<std::string> inputs = options.alsoReads;
    for (const FileOutcome& entry : outcomes) inputs.push_back(entry.path);
    KeepInputs(run, inputs);
  }
  BatchRun batch(run, outcomes);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (Cancelled(options)) {
      batch.Cancel(slots[i]);
      break;
    }
    if (!batch.Process(slots[i], jobs[i], i, jobs.size())) break;
  }
  batch.Finish();
}

// What the run could not catch inside a file (memory that ran out between two files, say): the
// first file it had not finished failed, with what was thrown; the files after it were not
// processed, and every output not reported written is as it was.
void AfterException(std::vector<FileOutcome>& outcomes, const std::vector<std::size_t>& slots,
                    std::exception_ptr thrown) noexcept {
  for (const std::size_t slot : slots) {
    FileOutcome& o = outcomes[slot];
    if (o.status != FileStatus::NotProcessed) continue;
    o.status = FileStatus::Failed;
    o.errorKind = ErrorKind::Other;
    try {
      std::rethrow_exception(std::move(thrown));
    } catch (const std::exception& e) {
      if (OutOfMemory(e)) {
        o.errorKind = ErrorKind::NoMemory;
        o.error = platform::ErrorOf(ErrorKind::NoMemory).code;
      }
      try {
        o.errorText = o.error != 0 ? platform::ErrorText(o.error) : e.what();
      } catch (...) {
      }
    } catch (...) {
    }
    return;
  }
}

// outcomes: the plan's, one per entry, made before the run, so that there is one outcome per
// entry however little memory is left.
std::vector<FileOutcome> Run(const std::vector<Job>& jobs, const std::vector<std::size_t>& slots,
                             std::vector<FileOutcome> outcomes, std::u16string_view Passphrase,
                             const RunOptions& options) {
  try {
    RunJobs(jobs, slots, outcomes, Passphrase, options);
  } catch (...) {
    AfterException(outcomes, slots, std::current_exception());
  }
  return outcomes;
}

}  // namespace

Plan PlanAccess::Make(std::vector<FileOutcome> entries, std::vector<Job> jobs,
                      std::vector<std::size_t> slots) {
  Plan plan;
  plan.entries_ = std::move(entries);
  plan.jobs_ = std::move(jobs);
  plan.jobSlots_ = std::move(slots);
  return plan;
}

std::vector<FileOutcome> Plan::Refused() const {
  std::vector<FileOutcome> refused;
  for (const FileOutcome& o : entries_)
    if (o.status != FileStatus::NotProcessed) refused.push_back(o);
  return refused;
}

bool Plan::Encrypts() const noexcept {
  for (const Job& j : jobs_)
    if (j.direction == Direction::Encrypt) return true;
  return false;
}

std::vector<FileOutcome> EncodeFiles(const std::vector<std::string>& Files,
                                     std::u16string_view Passphrase, const RunOptions& options) {
  std::vector<FileOutcome> entries;
  std::vector<Job> jobs;
  std::vector<std::size_t> slots;
  for (const std::string& f : Files) {
    const Job job{f, OutputPathFor(f, DirectionOf(f)), DirectionOf(f)};
    if (f.empty()) {
      entries.push_back(Refusal({}, FileStatus::Skipped));
      continue;
    }
    slots.push_back(entries.size());
    entries.push_back(Refusal(job, FileStatus::NotProcessed));
    jobs.push_back(job);
  }
  return Run(jobs, slots, std::move(entries), Passphrase, options);
}

Plan PlanRun(const Request& request, const Options& options) {
  std::vector<FileOutcome> entries;
  std::vector<Job> jobs;
  std::vector<std::size_t> slots;
  std::vector<FileInfo> infos;
  for (const std::string& input : request.inputs) {
    const Job job{input, {}, DirectionFor(request.mode, input)};
    FileInfo info;
    const Error e = platform::Inspect(input, Follow::Links, info);
    if (options.skipNonFiles && (input.empty() || e || info.kind != FileKind::Regular)) {
      entries.push_back(Refusal(job, FileStatus::Skipped));
    } else if (e) {
      entries.push_back(FailureOf(job, FileStatus::NotFound, e, false));
    } else if (info.kind != FileKind::Regular) {
      entries.push_back(Refusal(job, FileStatus::NotRegular));
    } else if (!request.output && job.direction == Direction::Decrypt &&
               DirectionOf(input) != Direction::Decrypt) {
      entries.push_back(Refusal(job, FileStatus::NeedsSuffix));
    } else {
      const Job full{input, request.output ? *request.output : OutputPathFor(input, job.direction),
                     job.direction};
      slots.push_back(entries.size());
      entries.push_back(Refusal(full, FileStatus::NotProcessed));
      jobs.push_back(full);
      infos.push_back(info);
    }
  }
  // Two jobs may not write one output: the later would replace what the earlier wrote, and both
  // be reported written. The dialog's list processes a path listed twice twice, as ever (the same
  // file, read again, gives its output anew); any other later entry for that output is refused.
  // The command line also refuses an output that a later job still reads, since its new content
  // would be read in place of the file the user named.
  std::vector<Job> kept;
  std::vector<std::size_t> keptSlots;
  std::vector<platform::FileId> later;
  OutputsSeen seen;
  if (options.judgeOutputsFirst)
    for (const FileInfo& info : infos) later.push_back(info.id);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (!later.empty()) later.erase(later.begin());
    const OutputsSeen::Output output = seen.Of(jobs[i]);
    std::optional<FileStatus> refusal;
    const OutputsSeen::Source source{infos[i].id, jobs[i].direction};
    if (seen.Twice(output, source, options.judgeOutputsFirst))
      refusal = FileStatus::OutputTwice;
    else if (options.judgeOutputsFirst)
      refusal = JudgeJob(jobs[i], infos[i], options.replace != Replace::No, later);
    if (refusal) {
      entries[slots[i]].status = *refusal;
      continue;
    }
    kept.push_back(jobs[i]);
    keptSlots.push_back(slots[i]);
    seen.Add(output, source);
  }
  return PlanAccess::Make(std::move(entries), std::move(kept), std::move(keptSlots));
}

std::vector<FileOutcome> RunPlan(Plan plan, std::u16string_view Passphrase,
                                 const RunOptions& options) {
  return Run(plan.Jobs(), PlanAccess::Slots(plan), PlanAccess::TakeEntries(plan), Passphrase,
             options);
}

std::vector<FileOutcome> RunPlan(Plan plan, std::u16string_view Passphrase,
                                 const Options& options) {
  return RunPlan(std::move(plan), Passphrase, RunOptions(options));
}

std::optional<FileOutcome> CheckFilter(const FilterRequest& request, const Options& options) {
  const bool replace = options.replace != Replace::No;
  const Job job{{}, request.output.value_or(std::string()), request.direction};
  FileInfo in, out;
  const bool inKnown = !platform::Inspect(platform::StandardInput(), in);
  if (request.output) {
    if (platform::NameOf(*request.output).empty()) return Refusal(job, FileStatus::NoOutputName);
    if (const auto id = IdOf(*request.output); id && inKnown && *id == in.id)
      return Refusal(job, FileStatus::OutputIsInput);
    if (const auto refusal = JudgeOutput(*request.output, replace)) return Refusal(job, *refusal);
  } else if (inKnown && in.kind == FileKind::Regular &&
             !platform::Inspect(platform::StandardOutput(), out) && out.id == in.id) {
    // As cat does: the output would grow with what is read from it, without end.
    return Refusal(job, FileStatus::OutputIsInput);
  }
  return std::nullopt;
}

FileOutcome RunFilter(const FilterRequest& request, std::u16string_view Passphrase,
                      const RunOptions& options) {
  const bool replace = options.replace != Replace::No;
  const Job job{{}, request.output.value_or(std::string()), request.direction};
  return Guarded(job, [&]() -> FileOutcome {
    if (auto refusal = CheckFilter(request, options)) return *refusal;
    RunStamps stamps(options, request.direction == Direction::Encrypt ? 1 : 0);
    CCrypto crypto(stamps.Source());
    RunIo io(options);
    RunContext run{crypto, io.get(), options, Passphrase, stamps.Ledger()};
    if (!request.output)
      return ProcessStream(run, platform::StandardInput(), platform::StandardOutput(),
                           request.direction);
    platform::TempFile out(run.io);
    if (const Error e = out.Create(*request.output))
      return FailureOf(job, FileStatus::Failed, e, true);
    FileOutcome o = ProcessStream(run, platform::StandardInput(), out.end(), request.direction);
    o.output = *request.output;
    if (o.status != FileStatus::Written) return o;
    // What a new file gets, as a shell's redirection would give it.
    if (const Error e = out.Finish(platform::AllowedMode(0666, run.creationMask)))
      return FailureOf(job, FileStatus::Failed, e, true);
    if (Cancelled(options)) return Refusal(job, FileStatus::Cancelled);
    if (const Error e = out.Commit(replace))
      return e.kind == platform::ErrorKind::Exists && !replace
                 ? Refusal(job, FileStatus::OutputExists)
                 : FailureOf(job, FileStatus::Failed, e, true);
    FileInfo in;
    std::vector<platform::FileId> inputs;
    if (!platform::Inspect(platform::StandardInput(), in)) inputs.push_back(in.id);
    for (const std::string& also : options.alsoReads)
      if (const auto id = IdOf(also)) inputs.push_back(*id);
    platform::Leftovers(platform::FolderOf(*request.output))
        .RemoveFor(platform::NameOf(*request.output), inputs);
    return o;
  });
}

FileOutcome RunFilter(const FilterRequest& request, std::u16string_view Passphrase,
                      const Options& options) {
  return RunFilter(request, Passphrase, RunOptions(options));
}

}  // namespace tavrelin::engine
