#pragma once

#include <cstddef>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "batch/EngineInternals.h"
#include "batch/StampLedger.h"
#include "cipher/CCrypto.h"
#include "common/SecureWipe.h"
#include "platform/Trash.h"

namespace tavrelin::engine {

// The files that the run's commits put in place, by identity: the file system may take two names
// for one (a case-insensitive one: "X.cypher" and "x.cypher"; Windows also "x." and "x"), which no
// planner can know, so an entry whose output is one of them by the time of its commit would write
// an output of this run a second time. Where the file system gives each name an identity of its
// own (FUSE gives "X.cypher" and "x.cypher" two inode numbers), a file of the same size and
// modification time as one placed in that folder, under a name that the folder does not list
// itself, is that file.
class PlacedOutputs {
 public:
  // What the commit of input, read in direction, put at output: placed, as it stands there.
  void Add(const std::string& output, const platform::FileInfo& placed,
           const platform::FileId& input, Direction direction) noexcept;
  // The commit was taken back.
  void Drop(const platform::FileId& placed) noexcept;
  // Whether existing, what stands at output, is a file that this run placed, but not one that
  // the same input gave in the same direction (a path listed twice gives its output anew).
  [[nodiscard]] bool Holds(const std::string& output, const platform::FileInfo& existing,
                           const platform::FileId& input, Direction direction) const;

 private:
  struct Source {
    platform::FileId input;
    Direction direction;
    friend bool operator==(const Source&, const Source&) = default;
  };
  struct Placed {
    platform::FileId id;
    platform::FileId folder;
    std::string name;
    Source source;
  };
  std::map<platform::FileId, Source> byId_;
  std::multimap<std::pair<uint64_t, int64_t>, Placed> byLook_;  // by size and modification time
};

// What every file of one run shares.
struct RunContext {
  CCrypto& crypto;
  platform::Io& io;
  const RunOptions& options;
  std::u16string_view passphrase;
  StampLedger* stamps = nullptr;  // where the stamps of this run's containers are claimed
  uint32_t creationMask = platform::CreationMask();  // read once per run
  platform::TakingFolders folders{};                 // the output folders seen to take files
  std::vector<platform::FileId> inputs{};  // of every file of the run: never removed as a leftover
  PlacedOutputs placed{};
};

// Encrypts or decrypts one file into a temporary file beside the output, writes it to the disk
// and commits it at the output path, so an existing output is replaced whole or not at all. The
// input is opened here unless the caller passes it open.
FileOutcome ProcessFile(RunContext& run, const Job& job, std::size_t fileIndex,
                        std::size_t fileCount, platform::InputFile* opened = nullptr);

// The new content of a small file, held in memory until a thread beside the run writes it to
// its temporary file, and wiped however it goes.
struct HeldContent {
  HeldContent() = default;
  ~HeldContent() { Release(); }
  HeldContent(const HeldContent&) = delete;
  HeldContent& operator=(const HeldContent&) = delete;
  void Release() noexcept {
    SecureWipe(bytes.data(), bytes.size());
    std::vector<uint8_t>().swap(bytes);
  }

  std::vector<uint8_t> bytes;
  uint32_t mode = 0;      // for the temporary file, once it is made
  platform::Error error;  // of making or writing it
};

// A file whose new content is complete in its temporary file, with its mode, but not yet on the
// disk; or, without a temporary file, the reason it got no further. A held file's temporary file
// is only checked for: it is made and written with `held` later.
struct StagedFile {
  FileOutcome outcome;     // Written once committed
  platform::FileId input;  // the file read
  std::unique_ptr<platform::TempFile> temp;
  std::unique_ptr<HeldContent> held;
};

// A file that an output replaces, kept in the desktop's trash when the run keeps replaced files:
// entered before the commit, so that a kill at any moment leaves it at the output or in the
// trash, then told right after the commit put the new file in place (Keep), so that the file the
// commit actually swapped out is kept too where another program wrote the name in between.
class KeptReplaced {
 public:
  KeptReplaced() = default;
  KeptReplaced(const Options& options, platform::Io& io, const std::string& output);
  // Another program has the output open so that it could not be held for the commit (Windows):
  // the file fails with this error rather than have its output replaced unkept.
  [[nodiscard]] platform::Error Refusal() const noexcept { return refusal_; }
  // For the commit, which releases it just before its rename (TempFile::Place).
  [[nodiscard]] platform::HeldFile* Hold() noexcept { return &hold_; }
  // The commit put the new file at the name: what it replaced goes to the trash.
  void Keep(platform::Io& io, const platform::TempFile& temp) noexcept;
  // The replacement did not happen (or was taken back): the trash lets the entry go again.
  void Undo() noexcept;
  // After Undo: the entry's second name that could not go (another program holds the file), for
  // the outcome, so that the run tries again later; or nothing.
  [[nodiscard]] const std::string& Left() const noexcept { return left_; }
  // The replacement is on the disk: the trash takes the entry for good (on Windows, the Recycle
  // Bin takes the second name). True when the file could not be kept after all.
  bool Finish() noexcept;
  // A file was to be kept, but no trash could take it.
  [[nodiscard]] bool WithoutTrash() const noexcept { return withoutTrash_; }
  // The replaced file is in the trash.
  [[nodiscard]] bool InTrash() const noexcept { return inTrash_; }

 private:
  std::string output_;
  platform::TrashEntry entry_;  // the file at the output before the commit
  platform::TrashEntry also_;   // the one the commit swapped out, where that was another
  platform::HeldFile hold_;     // the file at the output, from the entry until the commit's rename
  platform::Error refusal_;
  std::string left_;
  bool wanted_ = false;
  bool prepared_ = false;  // the system's step before the commit went well
  bool inTrash_ = false;
  bool withoutTrash_ = false;
};

// ProcessFile up to the disk: everything that can fail for this file alone before its commit.
// With hold, a small file's content is kept in memory (StagedFile::held).
StagedFile StageFile(RunContext& run, const Job& job, std::size_t fileIndex, std::size_t fileCount,
                     platform::InputFile* opened = nullptr, bool hold = false);

// The outcome of a staged file whose output is, at its commit, a file that an earlier entry's
// commit put there (PlacedOutputs): OutputTwice, and its temporary file is gone. Nothing
// otherwise.
[[nodiscard]] std::optional<FileOutcome> PlacedTwice(const PlacedOutputs& placed,
                                                     StagedFile& staged);

// The outcome of a staged file whose sync or commit failed: OutputExists where the name appeared
// meanwhile and replacing was not asked for, else a failure at the output.
FileOutcome CommitFailure(const FileOutcome& written, const platform::Error& e, bool replace);

// The same work between two ends that need not be files (a pipe, a terminal): a container's
// header is judged before anything is written, so a refused stream writes nothing. `out` gets
// the bytes as they come; nothing is committed or removed. The outcome names no path.
FileOutcome ProcessStream(RunContext& run, platform::ReadEnd in, platform::WriteEnd out,
                          Direction direction);

// An output that may not be written, as far as can be told before the work: a directory or
// special file stands there, or a file while replacing was not asked for.
[[nodiscard]] std::optional<FileStatus> JudgeOutput(const std::string& output, bool replace);
// The same for what Inspect (not following links) found at the output.
[[nodiscard]] std::optional<FileStatus> JudgeOutput(const platform::FileInfo& existing,
                                                    bool replace);

// The outcome of a file that could not be judged or read for a reason of the system.
FileOutcome FailureOf(const Job& job, FileStatus status, const platform::Error& error,
                      bool atOutput);

// Whether an outcome ends the run: a cancel always, a failure when the run stops on failures (an
// output that cannot be written counts as one).
[[nodiscard]] bool EndsRun(const FileOutcome& o, const Options& options) noexcept;

// Memory that ran out, or a thread that could not start for want of it (the system says EAGAIN
// where a new thread's stack does not fit the address space).
[[nodiscard]] inline bool OutOfMemory(const std::exception& e) noexcept {
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return true;
  const auto* system = dynamic_cast<const std::system_error*>(&e);
  return system != nullptr && (system->code() == std::errc::resource_unavailable_try_again ||
                               system->code() == std::errc::not_enough_memory);
}

// A file's processing, with every exception (say, memory that ran out) turned into a failed file,
// so that one file never ends the run or the program.
template <typename Work>
FileOutcome Guarded(const Job& job, Work&& work) {
  try {
    return work();
  } catch (const std::exception& e) {
    if (OutOfMemory(e))
      return FailureOf(job, FileStatus::Failed, platform::ErrorOf(platform::ErrorKind::NoMemory),
                       false);
    FileOutcome o =
        FailureOf(job, FileStatus::Failed, platform::ErrorOf(platform::ErrorKind::Other), false);
    o.error = 0;  // not an error of the system
    o.errorText.clear();
    try {
      o.errorText = e.what();
    } catch (...) {
    }
    return o;
  } catch (...) {
    FileOutcome o =
        FailureOf(job, FileStatus::Failed, platform::ErrorOf(platform::ErrorKind::Other), false);
    o.error = 0;
    o.errorText.clear();  // nothing to say about what was thrown
    return o;
  }
}

}  // namespace tavrelin::engine
