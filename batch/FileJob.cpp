#include "batch/FileJob.h"

#include "batch/StreamPipeline.h"
#include "platform/Trash.h"

namespace tavrelin::engine {
namespace {

using platform::Error;
using platform::ErrorKind;

// How far a file got: Written while nothing stopped it.
struct Step {
  Step(FileStatus s = FileStatus::Written, Error e = {}, bool output = false)
      : status(s), error(e), atOutput(output) {}
  FileStatus status;
  Error error;
  bool atOutput;
};

Step InputFailure(const Error& e) {
  return {e.kind == ErrorKind::Cancelled ? FileStatus::Cancelled : FileStatus::Failed, e, false};
}
Step OutputFailure(const Error& e) {
  return {e.kind == ErrorKind::Cancelled ? FileStatus::Cancelled : FileStatus::Failed, e, true};
}

FileOutcome Outcome(const Job& job, const Step& step) {
  FileOutcome o;
  o.path = job.input;
  o.output = job.output;
  o.direction = job.direction;
  o.status = step.status;
  if (step.status == FileStatus::Failed || step.status == FileStatus::NotFound) {
    o.error = step.error.code;
    o.errorKind = step.error.kind;
    o.errorText = platform::ErrorText(step.error.code);
    o.outputFailed = step.atOutput;
  }
  return o;
}

// Closes the session whatever way the file's processing ends, so the passphrase is wiped.
class Session {
 public:
  Session(CCrypto& crypto, std::u16string_view passphrase) : crypto_(crypto) {
    crypto_.CreateSession();
    crypto_.Key(passphrase);
  }
  ~Session() { crypto_.CloseSession(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

 private:
  CCrypto& crypto_;
};

// Inside an open session: the header to write first (encryption), or the header read from `in`
// and judged (decryption). The header is judged before anything is written, so a refusal never
// touches the output.
Step BeginCipher(RunContext& run, Direction direction, platform::ReadEnd in,
                 ContainerHeader::Bytes& header, std::span<const uint8_t>& prefix) {
  if (direction == Direction::Encrypt) {
    run.crypto.BeginEncode(header);
    // A stamp that another run may have claimed meanwhile never reaches a file.
    if (run.stamps && !run.stamps->Used(run.crypto.Header().TimeStamp))
      return OutputFailure(platform::ErrorOf(ErrorKind::InUse));
    prefix = header;
    return {};
  }
  const long got = platform::ReadFully(run.io, in, header);
  if (got < 0) return InputFailure(platform::LastError());
  switch (run.crypto.BeginDecode(std::span<const uint8_t>(header).first(got))) {
    case Verification::Accepted:
      return {};
    case Verification::WrongPassphrase:
      return {FileStatus::WrongPassphrase};
    case Verification::NoContainer:
      return {FileStatus::NoContainer};
    case Verification::Undecodable:
      return {FileStatus::Undecodable};
  }
  return {};
}

// length: what a file's read should give, as its size was when it was opened. A read that gives
// more or less is of a file that someone changed meanwhile: its result is neither the old content
// nor the new one.
Step RunPipe(RunContext& run, platform::ReadEnd in, platform::WriteEnd out,
             std::span<const uint8_t> prefix, Progress& progress, std::optional<uint64_t> length,
             std::vector<uint8_t>* sink = nullptr) {
  PipeOptions pipe;
  pipe.sizeHint = length;
  pipe.sink = sink;
  pipe.cancelled = run.options.cancelled;
  pipe.startingThread = run.options.startingThread;
  if (run.options.onProgress) {
    run.options.onProgress(progress);
    pipe.onProgress = [&](uint64_t done) {
      progress.bytesDone = done;
      run.options.onProgress(progress);
    };
  }
  const PipeResult result = PipeThrough(run.crypto, run.io, in, out, prefix, pipe);
  switch (result.status) {
    case PipeResult::Status::Done:
      if (length && result.bytes != *length) return {FileStatus::InputChanged};
      break;
    case PipeResult::Status::Cancelled:
      return {FileStatus::Cancelled};
    case PipeResult::Status::ReadError:
      return InputFailure(result.error);
    case PipeResult::Status::WriteError:
      return OutputFailure(result.error);
  }
  return {};
}

// A rewrite of the same length while the file was read: what was read may mix the old content
// and the new, as a change of length says it of a file too.
bool InputTouched(const platform::InputFile& in) {
  platform::FileInfo now;
  if (platform::Inspect(in.end(), now)) return false;  // as it was opened, as far as anyone knows
  return now.modified != in.info().modified;
}

// A file up to this size is held in memory in a group and written beside the run: a group holds
// no more than its bytes, and a larger file is read, ciphered and written at once all the same.
constexpr uint64_t kHeldBytes = uint64_t{256} << 10;

bool Cancelled(const RunContext& run) { return run.options.cancelled && run.options.cancelled(); }

// A refusal of the output that the temporary file's checks found (JudgeOutput saw nothing there a
// moment before).
Step OutputRefusal(const Error& e) {
  if (e.kind == ErrorKind::SpecialFile) return {FileStatus::OutputNotFile};
  return OutputFailure(e);
}

}  // namespace

void PlacedOutputs::Add(const std::string& output, const platform::FileInfo& placed,
                        const platform::FileId& input, Direction direction) noexcept {
  if (placed.id.Empty()) return;
  try {
    platform::FileInfo folder;
    if (platform::Inspect(platform::FolderOf(output), platform::Follow::Links, folder)) return;
    byId_.insert_or_assign(placed.id, Source{input, direction});
    byLook_.emplace(std::pair{placed.size, placed.modified},
                    Placed{placed.id, folder.id, platform::NameOf(output), {input, direction}});
  } catch (const std::exception&) {
    // Without memory for the record, only this check is lost, not the file.
  }
}

void PlacedOutputs::Drop(const platform::FileId& placed) noexcept {
  if (byId_.erase(placed) == 0) return;
  for (auto it = byLook_.begin(); it != byLook_.end();)
    it = it->second.id == placed ? byLook_.erase(it) : std::next(it);
}

bool PlacedOutputs::Holds(const std::string& output, const platform::FileInfo& existing,
                          const platform::FileId& input, Direction direction) const {
  if (existing.kind == platform::FileKind::Missing) return false;
  const Source source{input, direction};
  if (const auto it = byId_.find(existing.id); it != byId_.end() && it->first == existing.id)
    return !(it->second == source);
  const auto [first, end] = byLook_.equal_range({existing.size, existing.modified});
  if (first == end) return false;
  const std::string folder = platform::FolderOf(output), name = platform::NameOf(output);
  platform::FileInfo folderInfo;
  if (platform::Inspect(folder, platform::Follow::Links, folderInfo)) return false;
  std::optional<bool> listed;
  for (auto it = first; it != end; ++it) {
    const Placed& p = it->second;
    if (!(p.folder == folderInfo.id) || p.name == name) continue;
    if (!listed) listed = platform::HasEntry(folder, name);
    if (*listed) return false;  // a file of its own
    if (!(p.source == source)) return true;
  }
  return false;
}

std::optional<FileOutcome> PlacedTwice(const PlacedOutputs& placed, StagedFile& staged) {
  const FileOutcome& o = staged.outcome;
  platform::FileInfo now;
  if (platform::Inspect(o.output, platform::Follow::NotLinks, now) ||
      !placed.Holds(o.output, now, staged.input, o.direction))
    return std::nullopt;
  staged.temp->Discard();
  FileOutcome twice = o;
  twice.status = FileStatus::OutputTwice;
  return twice;
}

KeptReplaced::KeptReplaced(const Options& options, platform::Io& io, const std::string& output)
    : wanted_(options.replace == Replace::ToTrash) {
  if (!wanted_) return;
  try {
    output_ = output;
    const Error e = platform::PrepareTrash(io, output, entry_, hold_);
    prepared_ = !e;
    if (e.kind == platform::ErrorKind::InUse) refusal_ = e;
  } catch (...) {
    // Without memory for a name the file is replaced without a copy, and the outcome says so.
  }
}

void KeptReplaced::Keep(platform::Io& io, const platform::TempFile& temp) noexcept {
  if (!wanted_) return;
  const platform::FileKind kind = temp.existing().kind;
  // Nothing stood at the name, as far as the commit, Create and the trash could tell.
  if (temp.earlier().empty() && entry_.file.empty() && !temp.replacedOne() &&
      kind != platform::FileKind::Regular && kind != platform::FileKind::Link)
    return;
  try {
    inTrash_ = prepared_ && !platform::KeepInTrash(io, output_, temp.earlier(), entry_, also_);
  } catch (...) {
    inTrash_ = false;
  }
  withoutTrash_ = !inTrash_;
}

bool KeptReplaced::Finish() noexcept {
  if (inTrash_ && ((!entry_.file.empty() && platform::FinishTrash(entry_)) ||
                   (!also_.file.empty() && platform::FinishTrash(also_)))) {
    withoutTrash_ = true;
    inTrash_ = false;
  }
  return withoutTrash_;
}

void KeptReplaced::Undo() noexcept {
  hold_.Release();  // a second name of a file held could not go
  for (platform::TrashEntry* entry : {&entry_, &also_}) {
    if (!entry->file.empty() && !platform::DropFromTrash(*entry) && left_.empty()) {
      try {
        left_ = entry->file;
      } catch (...) {
        // Without memory to say so the name stays unnamed: a second name of the file, no loss.
      }
    }
    entry->file.clear();  // an entry is dropped once
  }
  inTrash_ = false;
  prepared_ = false;
}

std::optional<FileStatus> JudgeOutput(const std::string& output, bool replace) {
  platform::FileInfo existing;
  if (platform::Inspect(output, platform::Follow::NotLinks, existing)) return std::nullopt;
  return JudgeOutput(existing, replace);
}

std::optional<FileStatus> JudgeOutput(const platform::FileInfo& existing, bool replace) {
  if (existing.kind == platform::FileKind::Directory || existing.kind == platform::FileKind::Other)
    return FileStatus::OutputNotFile;
  if (!replace) return FileStatus::OutputExists;
  return std::nullopt;
}

bool EndsRun(const FileOutcome& o, const Options& options) noexcept {
  const bool failed = o.status == FileStatus::Failed || o.status == FileStatus::InputChanged ||
                      o.status == FileStatus::OutputNotFile || o.status == FileStatus::NoOutputName;
  return (failed && options.stopOnFailure) || o.status == FileStatus::Cancelled;
}

FileOutcome FailureOf(const Job& job, FileStatus status, const Error& error, bool atOutput) {
  return Outcome(job, {status, error, atOutput});
}

StagedFile StageFile(RunContext& run, const Job& job, std::size_t fileIndex, std::size_t fileCount,
                     platform::InputFile* opened, bool hold) {
  StagedFile staged;
  auto stopped = [&](const Step& step) {
    staged.outcome = Outcome(job, step);
    staged.temp.reset();
    staged.held.reset();
    return std::move(staged);
  };
  platform::InputFile own;
  platform::InputFile& in = opened != nullptr ? *opened : own;
  if (opened == nullptr)
    if (const Error e = in.Open(job.input)) return stopped(InputFailure(e));
  staged.input = in.info().id;
  const bool replace = run.options.replace != Replace::No;
  if (platform::NameOf(job.output).empty()) return stopped({FileStatus::NoOutputName});
  platform::FileInfo existing;  // nothing (Missing) where nothing is found
  if (!platform::Inspect(job.output, platform::Follow::NotLinks, existing)) {
    if (run.placed.Holds(job.output, existing, staged.input, job.direction))
      return stopped({FileStatus::OutputTwice});
    if (const auto refusal = JudgeOutput(existing, replace)) return stopped({*refusal});
  }

  Session session(run.crypto, run.passphrase);
  ContainerHeader::Bytes header{};
  std::span<const uint8_t> prefix;
  Step step = BeginCipher(run, job.direction, in.end(), header, prefix);
  if (step.status != FileStatus::Written) return stopped(step);
  uint64_t total = in.info().size;
  if (job.direction == Direction::Decrypt)
    total = total > static_cast<uint64_t>(HeaderLen) ? total - HeaderLen : 0;

  // What the output cannot take shows here, before the work.
  staged.temp = std::make_unique<platform::TempFile>(run.io, &run.folders);
  if (hold && total <= kHeldBytes) staged.held = std::make_unique<HeldContent>();
  if (const Error e = staged.held ? staged.temp->Check(job.output, &existing)
                                  : staged.temp->Create(job.output, &existing))
    return stopped(OutputRefusal(e));
  Progress progress{fileIndex, fileCount, job.input, 0, total};
  step = RunPipe(run, in.end(), staged.temp->end(), prefix, progress, total,
                 staged.held ? &staged.held->bytes : nullptr);
  WipeStack();  // the cipher's, on this thread
  if (step.status != FileStatus::Written) return stopped(step);
  if (InputTouched(in)) return stopped({FileStatus::InputChanged});
  // The kept mode as a copy gets it: without the bits the creation mask takes away, and without
  // set-user-ID, set-group-ID and sticky bits.
  const uint32_t mode = platform::AllowedMode(in.info().mode, run.creationMask);
  if (staged.held)
    staged.held->mode = mode;
  else if (const Error e = staged.temp->SetMode(mode))
    return stopped(OutputFailure(e));
  staged.outcome = Outcome(job, {});
  return staged;
}

FileOutcome CommitFailure(const FileOutcome& written, const Error& e, bool replace) {
  FileOutcome o = written;
  const Step step = e.kind == platform::ErrorKind::Exists && !replace
                        ? Step{FileStatus::OutputExists}
                        : OutputFailure(e);
  o.status = step.status;
  if (o.status == FileStatus::Failed) {
    o.error = e.code;
    o.errorKind = e.kind;
    o.errorText = platform::ErrorText(e.code);
    o.outputFailed = true;
  }
  return o;
}

FileOutcome ProcessFile(RunContext& run, const Job& job, std::size_t fileIndex,
                        std::size_t fileCount, platform::InputFile* opened) {
  StagedFile staged = StageFile(run, job, fileIndex, fileCount, opened);
  if (!staged.temp) return staged.outcome;
  const bool replace = run.options.replace != Replace::No;
  if (const Error e = staged.temp->Sync()) return CommitFailure(staged.outcome, e, replace);
  // Up to the commit a cancel still keeps the earlier output; after it, the file is done.
  if (Cancelled(run)) return Outcome(job, {FileStatus::Cancelled});
  if (auto twice = PlacedTwice(run.placed, staged)) return std::move(*twice);
  KeptReplaced kept(run.options, run.io, job.output);
  if (const Error e = kept.Refusal()) return CommitFailure(staged.outcome, e, replace);
  platform::TempFile& temp = *staged.temp;
  if (const Error e = temp.Place(replace, kept.Hold())) {
    kept.Undo();
    FileOutcome o = CommitFailure(staged.outcome, e, replace);
    o.secondNameLeft = kept.Left();
    return o;
  }
  run.placed.Add(job.output, temp.placedFile(), staged.input, job.direction);
  kept.Keep(run.io, temp);
  if (const Error e = run.io.SyncFolder(temp.folder())) {
    // The earlier file back at its name first: a kill between the two steps leaves a copy in the
    // trash, not the only one under a hidden name.
    run.placed.Drop(temp.placedFile().id);
    temp.Undo();
    kept.Undo();
    FileOutcome o = CommitFailure(staged.outcome, e, replace);
    o.secondNameLeft = kept.Left();
    return o;
  }
  staged.outcome.replacedWithoutTrash = kept.Finish();
  staged.outcome.keptInTrash = kept.InTrash();
  // The earlier file's name goes on the disk too, so that a crash leaves no hidden copy of it.
  if (temp.Settle()) (void)run.io.SyncFolder(temp.folder());
  return std::move(staged.outcome);  // once committed, nothing may fail it (a copy could)
}

FileOutcome ProcessStream(RunContext& run, platform::ReadEnd in, platform::WriteEnd out,
                          Direction direction) {
  const Job job{{}, {}, direction};
  Session session(run.crypto, run.passphrase);
  ContainerHeader::Bytes header{};
  std::span<const uint8_t> prefix;
  Step step = BeginCipher(run, direction, in, header, prefix);
  if (step.status == FileStatus::Written) {
    Progress progress{0, 1, {}, 0, 0};  // a stream's length is not known in advance
    step = RunPipe(run, in, out, prefix, progress, std::nullopt);
  }
  return Outcome(job, step);
}

}  // namespace tavrelin::engine
