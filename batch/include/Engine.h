#pragma once

// The engine: every front end's way to encrypt and decrypt files. It plans a run (direction,
// output, what is refused and why), runs it with progress and cancel, and returns one outcome
// per file. Outputs appear whole or not at all.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Files.h"

namespace tavrelin::engine {

enum class Direction { Encrypt, Decrypt };

inline constexpr std::string_view kSuffix = ".cypher";

// Decrypt when the last seven characters, lower-cased, are ".cypher"; encrypt otherwise.
[[nodiscard]] Direction DirectionOf(std::string_view path) noexcept;

// ".cypher" appended (encrypt), or the last seven characters removed (decrypt).
[[nodiscard]] std::string OutputPathFor(std::string_view path, Direction direction);

// True only for a regular file, after following links: directories, missing paths, devices,
// FIFOs and sockets are not files to process.
[[nodiscard]] bool FileExists(const std::string& path) noexcept;

// Judges every entry before anything is processed: an entry that is not an existing plain file
// becomes empty.
[[nodiscard]] std::vector<std::string> ExistingFiles(const std::vector<std::string>& entries);

enum class FileStatus {
  Written,          // the output holds the result
  Skipped,          // not an existing plain file when the batch began (or an empty entry)
  WrongPassphrase,  // refused: a wrong passphrase, or not an encrypted file at all
  NoContainer,      // a ".cypher" file shorter than the header
  Undecodable,      // the header's keystream cannot be rebuilt
  OutputExists,     // the output exists and replacing it was not asked for
  OutputNotFile,    // a directory, device, FIFO or socket stands at the output
  OutputIsInput,    // the output is the input itself (also through another name)
  OutputReadLater,  // the output is an input that a later entry of the run still has to read
  OutputLinked,     // the output has other hard links, which replacing would cut off
  NoOutputName,     // the output path names no file
  NotRegular,       // the input is not a regular file
  NotFound,         // the input cannot be found or inspected (see error)
  NeedsSuffix,      // decrypting a name without ".cypher", and no output was named
  Failed,           // an input or output error (see error); an existing output is unchanged
  InputChanged,     // the input grew or shrank while it was read; an existing output is unchanged
  Cancelled,        // stopped at the user's request; an existing output is unchanged
  NotProcessed,     // the run ended before this file
};

struct FileOutcome {
  std::string path;
  std::string output;
  FileStatus status = FileStatus::NotProcessed;
  int error = 0;              // the system's error number for Failed and NotFound
  std::string errorText;      // the system's text for error
  bool outputFailed = false;  // Failed: the error came from the output, not from the input
  platform::ErrorKind errorKind = platform::ErrorKind::None;
  Direction direction = Direction::Encrypt;
  // Written over an existing file that keepReplaced should have kept, but the trash could not
  // take it (no trash this user may write on that file system, or no hard links there).
  bool replacedWithoutTrash = false;
  // Written over an existing file (or link), which went to the desktop's trash under a name that
  // restores beside the new file.
  bool keptInTrash = false;
};

// Refusals and failures name the output rather than the input.
[[nodiscard]] bool AboutOutput(const FileOutcome& o) noexcept;

// What a front end sees while a run goes on. Called on the run's thread.
struct Progress {
  std::size_t fileIndex = 0;  // 0-based, of the files that are processed
  std::size_t fileCount = 0;
  std::string path;
  uint64_t bytesDone = 0;
  uint64_t bytesTotal = 0;
};

struct Options {
  bool replaceExisting = true;  // false: an output that exists at the commit is left alone
  bool stopOnFailure = true;    // end the run at the first input or output error
  // A file that an output replaces goes to the desktop's trash first (the dialog's way), where
  // the trash can take it; the output name holds the old or the new file at every moment.
  bool keepReplaced = false;
  std::function<void(const Progress&)> onProgress;
  std::function<void(const FileOutcome&)> onOutcome;  // each file as it is done with
  std::function<bool()> cancelled;                    // polled between chunks and in waits
  // Once per run, for what the user should know that concerns no file: the state file that keeps
  // time stamps from repeating could not be used, say.
  std::function<void(const std::string&)> onNotice;
  // Tests: the system calls with faults or checks in between, and fixed time stamps.
  platform::Io* io = nullptr;
  std::function<int32_t()> clock;
  // Tests: the bounds of a group of small files committed together (0: the engine's own).
  std::size_t groupFiles = 0;
  uint64_t groupBytes = 0;
};

// One input with its direction and output path.
struct Job {
  std::string input;
  std::string output;
  Direction direction = Direction::Encrypt;
};

// The dialog's Action over its list: entries that were not existing plain files when the list was
// judged are empty and skipped; every other entry is processed in order, by its suffix. One
// outcome per entry.
std::vector<FileOutcome> EncodeFiles(const std::vector<std::string>& Files,
                                     std::u16string_view Passphrase, const Options& options);

// A run as a command line asks for it.
enum class Mode { BySuffix, Encrypt, Decrypt };
struct Request {
  std::vector<std::string> inputs;
  Mode mode = Mode::BySuffix;
  std::optional<std::string> output;  // only with one input
  bool replace = false;
};

struct Plan {
  std::vector<Job> jobs;
  std::vector<FileOutcome> refused;  // judged before anything is processed, in input order
  [[nodiscard]] bool Encrypts() const noexcept;
};

// Judges every input and its output before anything is processed.
[[nodiscard]] Plan PlanRun(const Request& request);

// The jobs in order, one outcome each; after a cancel the rest are NotProcessed.
std::vector<FileOutcome> RunPlan(const Plan& plan, std::u16string_view Passphrase,
                                 const Options& options);

// Standard input to standard output, or to a file that then appears whole or not at all.
struct FilterRequest {
  Direction direction = Direction::Encrypt;
  std::optional<std::string> output;
  bool replace = false;
};

// A refusal known before the work (the output is the input, or exists), or nothing.
[[nodiscard]] std::optional<FileOutcome> CheckFilter(const FilterRequest& request);
FileOutcome RunFilter(const FilterRequest& request, std::u16string_view Passphrase,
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
