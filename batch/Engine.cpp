#include "Engine.h"

#include <new>

#include "BatchRun.h"
#include "CCrypto.h"
#include "FileJob.h"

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
  explicit RunIo(const Options& options) : io_(options.io ? *options.io : own_) {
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
  RunStamps(const Options& options, std::size_t encryptions)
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
  static StampLedger::OnProblem Notices(const Options& options) {
    if (options.clock || !options.onNotice) return nullptr;
    return [&options](const platform::StampProblem& problem) {
      options.onNotice(platform::StampProblemText(problem));
    };
  }

  StampLedger ledger_;
  bool used_ = false;
};

std::size_t Encryptions(const std::vector<std::string>& files) {
  std::size_t n = 0;
  for (const std::string& f : files) n += !f.empty() && DirectionOf(f) == Direction::Encrypt;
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
      return true;
    case FileStatus::Failed:
      return o.outputFailed;
    default:
      return false;
  }
}

std::vector<FileOutcome> EncodeFiles(const std::vector<std::string>& Files,
                                     std::u16string_view Passphrase, const Options& options) {
  std::vector<FileOutcome> outcomes(Files.size());
  std::size_t count = 0;
  for (const std::string& f : Files) count += f.empty() ? 0 : 1;

  RunStamps stamps(options, Encryptions(Files));
  CCrypto crypto(stamps.Source());
  RunIo io(options);
  RunContext run{crypto, io.get(), options, Passphrase, stamps.Ledger()};
  // Every entry's names first: memory that runs out here ends the run before it touched a file.
  for (std::size_t i = 0; i < Files.size(); ++i) {
    FileOutcome& o = outcomes[i];
    o.path = Files[i];
    if (Files[i].empty()) {
      o.status = FileStatus::Skipped;
      continue;
    }
    o.direction = DirectionOf(Files[i]);
    o.output = OutputPathFor(Files[i], o.direction);
  }
  KeepInputs(run, Files);
  BatchRun batch(run, outcomes);
  std::size_t index = 0;
  for (std::size_t i = 0; i < Files.size(); ++i) {
    FileOutcome& o = outcomes[i];
    if (Files[i].empty()) continue;
    try {
      if (!batch.Process(i, {Files[i], o.output, o.direction}, index++, count)) break;
    } catch (const std::bad_alloc&) {  // the job's names: this file fails, the rest are not reached
      o.status = FileStatus::Failed;
      o.errorKind = platform::ErrorKind::Other;  // as Guarded has it, but with no room for a text
      break;
    }
  }
  batch.Finish();
  return outcomes;
}

bool Plan::Encrypts() const noexcept {
  for (const Job& j : jobs)
    if (j.direction == Direction::Encrypt) return true;
  return false;
}

Plan PlanRun(const Request& request) {
  Plan plan;
  std::vector<FileInfo> infos;
  for (const std::string& input : request.inputs) {
    const Job job{input, {}, DirectionFor(request.mode, input)};
    FileInfo info;
    if (const Error e = platform::Inspect(input, Follow::Links, info)) {
      plan.refused.push_back(FailureOf(job, FileStatus::NotFound, e, false));
      continue;
    }
    if (info.kind != FileKind::Regular) {
      plan.refused.push_back(Refusal(job, FileStatus::NotRegular));
      continue;
    }
    if (!request.output && job.direction == Direction::Decrypt &&
        DirectionOf(input) != Direction::Decrypt) {
      plan.refused.push_back(Refusal(job, FileStatus::NeedsSuffix));
      continue;
    }
    plan.jobs.push_back({input,
                         request.output ? *request.output : OutputPathFor(input, job.direction),
                         job.direction});
    infos.push_back(info);
  }
  // An output may not be an input that a later job still reads: its new content would be read
  // in place of the file the user named.
  std::vector<Job> kept;
  std::vector<platform::FileId> later;
  for (const FileInfo& info : infos) later.push_back(info.id);
  for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
    later.erase(later.begin());
    if (const auto refusal = JudgeJob(plan.jobs[i], infos[i], request.replace, later))
      plan.refused.push_back(Refusal(plan.jobs[i], *refusal));
    else
      kept.push_back(plan.jobs[i]);
  }
  plan.jobs = std::move(kept);
  return plan;
}

std::vector<FileOutcome> RunPlan(const Plan& plan, std::u16string_view Passphrase,
                                 const Options& options) {
  std::size_t encryptions = 0;
  for (const Job& j : plan.jobs) encryptions += j.direction == Direction::Encrypt;
  RunStamps stamps(options, encryptions);
  CCrypto crypto(stamps.Source());
  RunIo io(options);
  RunContext run{crypto, io.get(), options, Passphrase, stamps.Ledger()};
  std::vector<FileOutcome> outcomes;
  std::vector<std::string> inputs;
  for (const Job& job : plan.jobs) {
    outcomes.push_back(Refusal(job, FileStatus::NotProcessed));
    inputs.push_back(job.input);
  }
  KeepInputs(run, inputs);
  BatchRun batch(run, outcomes);
  for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
    if (Cancelled(options)) {
      batch.Stop();
      break;
    }
    if (!batch.Process(i, plan.jobs[i], i, plan.jobs.size())) break;
  }
  batch.Finish();
  return outcomes;
}

std::optional<FileOutcome> CheckFilter(const FilterRequest& request) {
  const Job job{{}, request.output.value_or(std::string()), request.direction};
  FileInfo in, out;
  const bool inKnown = !platform::Inspect(platform::StandardInput(), in);
  if (request.output) {
    if (platform::NameOf(*request.output).empty()) return Refusal(job, FileStatus::NoOutputName);
    if (const auto id = IdOf(*request.output); id && inKnown && *id == in.id)
      return Refusal(job, FileStatus::OutputIsInput);
    if (const auto refusal = JudgeOutput(*request.output, request.replace))
      return Refusal(job, *refusal);
  } else if (inKnown && in.kind == FileKind::Regular &&
             !platform::Inspect(platform::StandardOutput(), out) && out.id == in.id) {
    // As cat does: the output would grow with what is read from it, without end.
    return Refusal(job, FileStatus::OutputIsInput);
  }
  return std::nullopt;
}

FileOutcome RunFilter(const FilterRequest& request, std::u16string_view Passphrase,
                      const Options& options) {
  if (auto refusal = CheckFilter(request)) return *refusal;
  RunStamps stamps(options, request.direction == Direction::Encrypt ? 1 : 0);
  CCrypto crypto(stamps.Source());
  RunIo io(options);
  RunContext run{crypto, io.get(), options, Passphrase, stamps.Ledger()};
  const Job job{{}, request.output.value_or(std::string()), request.direction};
  return Guarded(job, [&]() -> FileOutcome {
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
    if (const Error e = out.Commit(request.replace))
      return e.kind == platform::ErrorKind::Exists && !request.replace
                 ? Refusal(job, FileStatus::OutputExists)
                 : FailureOf(job, FileStatus::Failed, e, true);
    FileInfo in;
    std::vector<platform::FileId> inputs;
    if (!platform::Inspect(platform::StandardInput(), in)) inputs.push_back(in.id);
    platform::Leftovers(platform::FolderOf(*request.output))
        .RemoveFor(platform::NameOf(*request.output), inputs);
    return o;
  });
}

}  // namespace tavrelin::engine
