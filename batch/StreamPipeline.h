#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "cipher/CCrypto.h"
#include "platform/Files.h"

namespace tavrelin::engine {

struct PipeOptions {
  std::size_t chunkSize = std::size_t{1} << 20;
  // The input's expected length, when known: a small input then gets a small buffer. The input
  // may still turn out longer; it is read to its end all the same.
  std::optional<uint64_t> sizeHint;
  std::function<void(uint64_t bytesDone)> onProgress;
  std::function<bool()> cancelled;
  // Where the output goes instead of `out`, kept in memory for a later write (the caller wipes
  // it): a small file's content, for a writer on another thread.
  std::vector<uint8_t>* sink = nullptr;
  // Called before the cipher's thread starts; it throws, as std::thread does, where the system
  // would give no thread (tests).
  std::function<void()> startingThread;
};

struct PipeResult {
  enum class Status { Done, ReadError, WriteError, Cancelled } status = Status::Done;
  platform::Error error;  // of a read or write error
  uint64_t bytes = 0;
};

// Reads `in` to its end, runs every chunk through crypto.Transform (one keystream across all of
// them) and writes it to `out`. `prefix` is written first (the header of a container). Reading
// and writing overlap with the cipher, which runs on a thread of its own once the input is longer
// than one chunk (where no thread can be had, it runs between the reads and the writes); memory is
// a few chunks whatever the length.
PipeResult PipeThrough(CCrypto& crypto, platform::Io& io, platform::ReadEnd in,
                       platform::WriteEnd out, std::span<const uint8_t> prefix,
                       const PipeOptions& options);

}  // namespace tavrelin::engine
