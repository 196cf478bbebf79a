#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "CCrypto.h"
#include "IoHooks.h"

namespace tavrelin::batch {

struct PipeOptions {
  std::size_t chunkSize = std::size_t{1} << 20;
  // The input's expected length, when known: a small input then gets a small buffer. The input
  // may still turn out longer; it is read to its end all the same.
  std::optional<uint64_t> sizeHint;
  IoHooks io;
  std::function<void(uint64_t bytesDone)> onProgress;
  std::function<bool()> cancelled;
};

struct PipeResult {
  enum class Status { Done, ReadError, WriteError, Cancelled } status = Status::Done;
  int error = 0;  // errno of a read or write error
  uint64_t bytes = 0;
};

// Reads `in` to its end, runs every chunk through crypto.Transform (one keystream across all of
// them) and writes it to `out`. `prefix` is written first (the header of a container). Reading
// and writing overlap with the cipher, which runs on a thread of its own once the input is longer
// than one chunk; memory is a few chunks whatever the length.
PipeResult PipeThrough(CCrypto& crypto, int in, int out, std::span<const uint8_t> prefix,
                       const PipeOptions& options);

// read(2) until count bytes or the end: returns the bytes read, or -1 with errno set.
ssize_t ReadFully(const IoHooks& io, int fd, uint8_t* buf, std::size_t count);

// write(2) until all count bytes are written: returns false with errno set on failure.
bool WriteFully(const IoHooks& io, int fd, const uint8_t* buf, std::size_t count);

}  // namespace tavrelin::batch
