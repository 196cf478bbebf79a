#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "CCrypto.h"
#include "Engine.h"
#include "StampLedger.h"

namespace tavrelin::engine {

// What every file of one run shares.
struct RunContext {
  CCrypto& crypto;
  platform::Io& io;
  const Options& options;
  std::u16string_view passphrase;
  StampLedger* stamps = nullptr;  // where the stamps of this run's containers are claimed
};

// Encrypts or decrypts one file into a temporary file beside the output, writes it to the disk
// and commits it at the output path, so an existing output is replaced whole or not at all.
FileOutcome ProcessFile(RunContext& run, const Job& job, std::size_t fileIndex,
                        std::size_t fileCount);

// The same work between two ends that need not be files (a pipe, a terminal): a container's
// header is judged before anything is written, so a refused stream writes nothing. `out` gets
// the bytes as they come; nothing is committed or removed. The outcome names no path.
FileOutcome ProcessStream(RunContext& run, platform::ReadEnd in, platform::WriteEnd out,
                          Direction direction);

// An output that may not be written, as far as can be told before the work: a directory or
// special file stands there, or a file while replacing was not asked for.
[[nodiscard]] std::optional<FileStatus> JudgeOutput(const std::string& output, bool replace);

// The outcome of a file that could not be judged or read for a reason of the system.
FileOutcome FailureOf(const Job& job, FileStatus status, const platform::Error& error,
                      bool atOutput);

}  // namespace tavrelin::engine
