#pragma once

// The engine: every front end's way to encrypt and decrypt files. It plans a run (direction,
// output, what is refused and why), runs it with progress and cancel, and returns one outcome
// per entry. Outputs appear whole or not at all. Nothing here throws for a file: whatever goes
// wrong becomes an outcome, and what concerns no file a notice.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ErrorKind.h"

namespace tavrelin::engine {

enum class Direction { Encrypt, Decrypt };

inline constexpr std::string_view kSuffix = ".cypher";

// Decrypt when the last seven characters, lower-cased, are ".cypher"; encrypt otherwise.
[[nodiscard]] Direction DirectionOf(std::string_view path) noexcept;

// ".cypher" appended (encrypt), or the last seven characters removed (decrypt).
[[nodiscard]] std::string OutputPathFor(std::string_view path, Direction direction);

enum class FileStatus {
  Written,          // the output holds the result
  Skipped,          // not an existing plain file when the run was planned (or an empty entry)
  WrongPassphrase,  // refused: a wrong passphrase, or not an encrypted file at all
  NoContainer,      // a ".cypher" file shorter than the header
  Undecodable,      // the header's keystream cannot be rebuilt
  OutputExists,     // the output exists and replacing it was not asked for
  OutputNotFile,    // a directory, device, FIFO or socket stands at the output
  OutputIsInput,    // the output is the input itself (also through another name)
  OutputReadLater,  // the output is an input that a later entry of the run still has to read
  OutputLinked,     // the output has other hard links, which replacing would cut off
  OutputTwice,      // an earlier entry of the run writes the same output
  NoOutputName,     // the output path names no file
  NotRegular,       // the input is not a regular file
  NotFound,         // the input cannot be found or inspected (see error)
  NeedsSuffix,      // decrypting a name without ".cypher", and no output was named
  Failed,           // an input or output error (see error); an existing output is unchanged
  InputChanged,     // the input grew, shrank or was modified while it was read (its length or
                    // modification time differs); an existing output is unchanged
  Cancelled,        // stopped at the user's request; an existing output is unchanged
  NotProcessed,     // the run ended before this file
};

// What went wrong with a Failed or NotFound file (ErrorKind.h).
using ErrorKind = tavrelin::ErrorKind;

struct FileOutcome {
  std::string path;
  std::string output;
  FileStatus status = FileStatus::NotProcessed;
  int error = 0;              // the system's error number for Failed and NotFound (0: none)
  std::string errorText;      // the system's text for error, or what else went wrong
  bool outputFailed = false;  // Failed: the error came from the output, not from the input
  ErrorKind errorKind = ErrorKind::None;
  Direction direction = Direction::Encrypt;
  // Written over an existing file that Replace::ToTrash should have kept, but the trash could
  // not take it (no trash this user may write on that file system, or no hard links there).
  bool replacedWithoutTrash = false;
  // Written over an existing file (or link), which went to the desktop's trash under a name that
  // restores beside the new file.
  bool keptInTrash = false;
  // Failed after the trash had a second name of the file at the output (Windows: beside it), which
  // could not go again, not even at the end of the run: another program holds the file without
  // sharing its deletion. The name is a second one of the very file, not a copy.
  std::string secondNameLeft;
};

// Refusals and failures name the output rather than the input.
[[nodiscard]] bool AboutOutput(const FileOutcome& o) noexcept;

// What the user should know that concerns no file; each front end says it in its language.
struct Notice {
  enum class Kind {
    // The state file that keeps time stamps from repeating could not be used: files encrypted
    // in this run may share a stamp with earlier ones.
    StampsMayRepeat,
    // The state file held no stamp and was replaced by a sound one; no stamp repeats.
    StampFileRepaired,
  };
  Kind kind = Kind::StampsMayRepeat;
  std::string path;       // the file concerned (empty where there is none)
  int error = 0;          // the system's error number, where one is known
  std::string errorText;  // what happened, in the command line's English words
};

// What a front end sees while a run goes on. Called on the run's thread.
struct Progress {
  std::size_t fileIndex = 0;  // 0-based, of the files that are processed
  std::size_t fileCount = 0;
  std::string path;
  uint64_t bytesDone = 0;
  uint64_t bytesTotal = 0;
};

// What becomes of a file that stands at an output.
enum class Replace {
  No,       // it stays, and the output is refused (also when it appears during the run)
  Yes,      // the new file replaces it
  ToTrash,  // the new file replaces it, and it goes to the desktop's trash first where the trash
            // can take it; the output name holds the old or the new file at every moment
};

// How a run goes. The dialog's list and the command line differ only here.
struct Options {
  Replace replace = Replace::No;
  bool stopOnFailure = true;  // end the run at the first input or output error
  // An entry that is not an existing plain file is Skipped without a word (the dialog's list),
  // rather than refused as NotFound or NotRegular (the command line).
  bool skipNonFiles = false;
  // true (the command line): every output is judged with its input when the run is planned, so
  // that a refused output costs nothing and the others still run; an output that a later entry
  // reads (OutputReadLater), that has other hard links (OutputLinked) or that an earlier entry
  // writes (OutputTwice) is refused then.
  // false (the dialog's list): an output is judged when its file's turn comes; a later entry
  // reads what an earlier one wrote, an output with other hard links is replaced, and an output
  // that cannot be written ends the run as any failure does. Only an output that an earlier
  // entry of another input writes (OutputTwice) is refused when the run is planned; the same
  // file listed twice is processed twice.
  bool judgeOutputsFirst = true;
  // Further files the run reads (the command line's passphrase file): like every named input,
  // refused or not, they are never taken for leftovers of a killed run and removed.
  std::vector<std::string> alsoReads;
  std::function<void(const Progress&)> onProgress;
  std::function<void(const FileOutcome&)> onOutcome;  // each processed file as it is done with
  std::function<bool()> cancelled;                    // polled between chunks and in waits
  std::function<void(const Notice&)> onNotice;        // on the run's thread, as it comes
};

// A run as a front end asks for it.
enum class Mode { BySuffix, Encrypt, Decrypt };
struct Request {
  std::vector<std::string> inputs;
  Mode mode = Mode::BySuffix;
  std::optional<std::string> output;  // only with one input
};

// One input with its direction and output path.
struct Job {
  std::string input;
  std::string output;
  Direction direction = Direction::Encrypt;
};

// Every input of a request judged before anything is processed: the jobs to run and the inputs
// refused, in input order.
class Plan {
 public:
  [[nodiscard]] const std::vector<Job>& Jobs() const noexcept { return jobs_; }
  // The refused inputs in input order, each with its reason (Skipped where the options skip).
  [[nodiscard]] std::vector<FileOutcome> Refused() const;
  // Whether a job encrypts (a weak passphrase matters then).
  [[nodiscard]] bool Encrypts() const noexcept;

 private:
  friend struct PlanAccess;  // the engine's own
  std::vector<Job> jobs_;
  std::vector<FileOutcome> entries_;   // one per input: a refusal, or NotProcessed for a job
  std::vector<std::size_t> jobSlots_;  // the entry of each job
};

[[nodiscard]] Plan PlanRun(const Request& request, const Options& options);

// The plan's jobs in order: one outcome per input of the request, in input order, the refused
// ones as planned. After a cancel or a failure that ends the run the rest are NotProcessed. The
// outcomes are the plan's own, so that a run has them however little memory is left (pass a
// plan that is still needed as a copy).
[[nodiscard]] std::vector<FileOutcome> RunPlan(Plan plan, std::u16string_view Passphrase,
                                               const Options& options);

// Standard input to standard output, or to a file that then appears whole or not at all.
struct FilterRequest {
  Direction direction = Direction::Encrypt;
  std::optional<std::string> output;
};

// A refusal known before the work (the output is the input, or exists), or nothing.
[[nodiscard]] std::optional<FileOutcome> CheckFilter(const FilterRequest& request,
                                                     const Options& options);
[[nodiscard]] FileOutcome RunFilter(const FilterRequest& request, std::u16string_view Passphrase,
                                    const Options& options);

// What makes a passphrase weaker than it looks in this format (decryption accepts it anyway).
struct PassphraseWeakness {
  std::size_t ansiLength = 0;    // in code-page bytes
  bool lengthInGap = false;      // 52 to 63: parts of it or of the time stamp do not count
  bool lossyCharacters = false;  // characters outside the code page become substitutes
  std::size_t lossyCount = 0;    // how many of them
  [[nodiscard]] bool Weak() const noexcept { return lengthInGap || lossyCharacters; }
};
[[nodiscard]] PassphraseWeakness CheckPassphrase(std::u16string_view Passphrase) noexcept;
inline constexpr std::size_t kStrongShortLength = 51;  // up to this many plain characters
inline constexpr std::size_t kStrongLongLength = 64;   // or at least this many

}  // namespace tavrelin::engine
