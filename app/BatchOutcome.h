#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrelin::dialog {

// What the dialog knows of a batch: the engine's outcomes and progress reports, in the dialog's
// own types so that nothing above EngineCall.cpp depends on how the engine is built. Paths are
// the system's bytes (see NativeName.h).

enum class FileStatus {
  Written,          // the output holds the result
  Skipped,          // not an existing plain file when the batch began (or an empty entry)
  WrongPassphrase,  // refused: the passphrase does not match, or the file is no container
  NoContainer,      // a ".cypher" file shorter than the header
  Undecodable,      // the header's keystream cannot be rebuilt
  OutputExists,     // the output exists and replacing it was not asked for
  Failed,           // an input or output error, or an unexpected one (error 0)
  Cancelled,        // stopped at the user's request; an existing output is unchanged
  NotProcessed,     // the batch ended before this file
};

struct FileOutcome {
  std::string path;
  std::string output;
  FileStatus status = FileStatus::NotProcessed;
  int error = 0;                      // the system's error number for Failed; 0: not a system error
  std::string errorText;              // the system's text for error, or what went wrong
  bool outputFailed = false;          // Failed: the error came from the output, not the input
  bool replacedWithoutTrash = false;  // Written over an existing output that no trash kept
};

struct Progress {
  std::size_t fileIndex = 0;  // 0-based, of the files that are processed
  std::size_t fileCount = 0;
  std::string path;
  uint64_t bytesDone = 0;
  uint64_t bytesTotal = 0;
};

}  // namespace tavrelin::dialog
