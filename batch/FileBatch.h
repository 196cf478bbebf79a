#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "CCrypto.h"
#include "IoHooks.h"

namespace tavrelin::batch {

enum class Direction { Encrypt, Decrypt };

inline constexpr std::string_view kSuffix = ".cypher";

// Decrypt when the last seven characters, lower-cased, are ".cypher"; encrypt otherwise.
[[nodiscard]] Direction DirectionOf(std::string_view path) noexcept;

// ".cypher" appended (encrypt), or the last seven characters removed (decrypt).
[[nodiscard]] std::string OutputPathFor(std::string_view path, Direction direction);

// True only for a regular file, after following links: directories, missing paths, devices,
// FIFOs and sockets are not files to process.
[[nodiscard]] bool FileExists(const std::string& path) noexcept;

enum class FileStatus {
  Written,          // the output holds the result
  Skipped,          // not an existing plain file when the batch began (or an empty entry)
  WrongPassphrase,  // refused; the output path was not touched
  NoContainer,      // a ".cypher" file shorter than the header; the output path was not touched
  Undecodable,      // the header's keystream cannot be rebuilt; the output path was not touched
  OutputExists,     // the output exists and replacing it was not asked for
  Failed,           // an input or output error (see error); an existing output is unchanged
  Cancelled,        // stopped at the user's request; an existing output is unchanged
  NotProcessed,     // the batch ended before this file
};

struct FileOutcome {
  std::string path;
  std::string output;
  FileStatus status = FileStatus::NotProcessed;
  int error = 0;              // errno for Failed
  std::string errorText;      // the system's text for error
  bool outputFailed = false;  // Failed: the error came from the output, not from the input
};

// What a front end sees while a batch runs. Called on the batch's thread.
struct Progress {
  std::size_t fileIndex = 0;  // 0-based, of the files that are processed
  std::size_t fileCount = 0;
  std::string path;
  uint64_t bytesDone = 0;
  uint64_t bytesTotal = 0;
};

struct BatchOptions {
  bool stopOnFailure = true;    // the dialog ends the batch at an input or output error
  bool replaceExisting = true;  // the dialog replaces an existing output without asking
  std::function<void(const Progress&)> onProgress;
  std::function<bool()> cancelled;  // polled between chunks
  IoHooks io;
};

// One input with its direction and output path.
struct Job {
  std::string input;
  std::string output;
  Direction direction = Direction::Encrypt;
};

// Encrypts or decrypts one file into a temporary file beside the output, flushes it to disk and
// renames it over the output path, so an existing output is replaced whole or not at all.
FileOutcome ProcessFile(CCrypto& crypto, std::u16string_view passphrase, const Job& job,
                        const BatchOptions& options, std::size_t fileIndex = 0,
                        std::size_t fileCount = 1);

// The same work between two descriptors that need not be files (a pipe, a terminal): a
// container's header is judged before anything is written, so a refused stream writes nothing.
// `out` gets the bytes as they come; nothing is committed or removed. The outcome names no path.
FileOutcome ProcessStream(CCrypto& crypto, std::u16string_view passphrase, int in, int out,
                          Direction direction, const BatchOptions& options);

// The Action command over a list: entries that were not existing plain files when the list was
// judged are empty and skipped; every other entry is processed in order, by its suffix. One
// outcome per entry.
std::vector<FileOutcome> EncodeFiles(CCrypto& crypto, const std::vector<std::string>& Files,
                                     std::u16string_view passphrase, const BatchOptions& options);

// Judges every entry before anything is processed: an entry that is not an existing plain file
// becomes empty.
[[nodiscard]] std::vector<std::string> ExistingFiles(const std::vector<std::string>& entries);

}  // namespace tavrelin::batch
