#include "StreamPipeline.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "SecureWipe.h"

namespace tavrelin::batch {
namespace {

constexpr std::size_t kDepth = 4;  // chunks in flight: one being read, one ciphered, one written

// data[0, size) is written out; data[begin, size) came from the input and goes through the cipher.
struct Chunk {
  std::vector<uint8_t> data;
  std::size_t begin = 0;
  std::size_t size = 0;
  [[nodiscard]] std::size_t payload() const { return size - begin; }
};

ssize_t DoRead(const IoHooks& io, int fd, void* buf, std::size_t n) {
  return io.read ? io.read(fd, buf, n) : ::read(fd, buf, n);
}

ssize_t DoWrite(const IoHooks& io, int fd, const void* buf, std::size_t n) {
  return io.write ? io.write(fd, buf, n) : ::write(fd, buf, n);
}

// The cipher stage: chunks go in in order, come out in order.
class CipherWorker {
 public:
  explicit CipherWorker(CCrypto& crypto) : crypto_(crypto), thread_([this] { Run(); }) {}
  ~CipherWorker() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  CipherWorker(const CipherWorker&) = delete;
  CipherWorker& operator=(const CipherWorker&) = delete;

  void Push(Chunk* chunk) {
    {
      std::lock_guard lock(mutex_);
      todo_.push_back(chunk);
    }
    wake_.notify_all();
  }

  // The next ciphered chunk; waits when wait is true, else may return nullptr.
  Chunk* Pop(bool wait) {
    std::unique_lock lock(mutex_);
    if (wait) done_.wait(lock, [this] { return !ready_.empty(); });
    if (ready_.empty()) return nullptr;
    Chunk* c = ready_.front();
    ready_.pop_front();
    return c;
  }

 private:
  void Run() {
    for (;;) {
      Chunk* chunk;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || !todo_.empty(); });
        if (stop_) return;
        chunk = todo_.front();
        todo_.pop_front();
      }
      crypto_.Transform(std::span<uint8_t>(chunk->data.data() + chunk->begin, chunk->payload()));
      {
        std::lock_guard lock(mutex_);
        ready_.push_back(chunk);
      }
      done_.notify_all();
    }
  }

  CCrypto& crypto_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<Chunk*> todo_, ready_;
  bool stop_ = false;
  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace

ssize_t ReadFully(const IoHooks& io, int fd, uint8_t* buf, std::size_t count) {
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = DoRead(io, fd, buf + got, count - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

bool WriteFully(const IoHooks& io, int fd, const uint8_t* buf, std::size_t count) {
  std::size_t put = 0;
  while (put < count) {
    const ssize_t n = DoWrite(io, fd, buf + put, count - put);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    put += static_cast<std::size_t>(n);
  }
  return true;
}

PipeResult PipeThrough(CCrypto& crypto, int in, int out, std::span<const uint8_t> prefix,
                       const PipeOptions& options) {
  PipeResult result;
  auto fail = [&](PipeResult::Status status) {
    result.status = status;
    result.error = errno;
    return result;
  };
  auto isCancelled = [&] { return options.cancelled && options.cancelled(); };

  std::vector<Chunk> chunks(kDepth);
  // Plaintext passes through these buffers: wipe them whatever way the pipe ends.
  struct Wiper {
    std::vector<Chunk>& chunks;
    ~Wiper() {
      for (Chunk& c : chunks) SecureWipe(c.data.data(), c.data.size());
    }
  } wiper{chunks};

  // Reads fill a chunk after its first `begin` bytes; the chunk is full (not the input's end)
  // when the read filled all of it.
  auto readInto = [&](Chunk& c, std::size_t begin) {
    if (c.data.empty()) c.data.resize(options.chunkSize);
    const ssize_t n = ReadFully(options.io, in, c.data.data() + begin, c.data.size() - begin);
    if (n >= 0) {
      c.begin = begin;
      c.size = begin + static_cast<std::size_t>(n);
    }
    return n;
  };
  auto writeOut = [&](const Chunk& c) {
    if (!WriteFully(options.io, out, c.data.data(), c.size)) return false;
    result.bytes += c.payload();
    if (options.onProgress) options.onProgress(result.bytes);
    return true;
  };

  if (isCancelled()) return fail(PipeResult::Status::Cancelled);
  // The prefix leads the first chunk, so that every later write starts at a multiple of the chunk
  // size: a file system pays for writes that begin inside a page. The first chunk decides too: a
  // short input needs no thread.
  Chunk& first = chunks[0];
  std::size_t firstSize = std::max(options.chunkSize, prefix.size() + 1);
  if (options.sizeHint && *options.sizeHint + prefix.size() < firstSize)
    firstSize =
        static_cast<std::size_t>(*options.sizeHint) + prefix.size() + 1;  // + 1: sees the end
  first.data.resize(firstSize);
  std::copy(prefix.begin(), prefix.end(), first.data.begin());
  if (readInto(first, prefix.size()) < 0) return fail(PipeResult::Status::ReadError);
  if (first.size < first.data.size()) {
    crypto.Transform(std::span<uint8_t>(first.data.data() + first.begin, first.payload()));
    if (!writeOut(first)) return fail(PipeResult::Status::WriteError);
    return result;
  }

  CipherWorker worker(crypto);
  std::vector<Chunk*> free;
  for (std::size_t i = kDepth; i-- > 1;) free.push_back(&chunks[i]);
  worker.Push(&chunks[0]);
  std::size_t inFlight = 1;
  bool atEnd = false;
  PipeResult::Status status = PipeResult::Status::Done;
  int error = 0;

  // Writes a chunk the cipher has finished and puts its buffer back for reading.
  auto writeFinished = [&](Chunk* c) {
    --inFlight;
    if (!writeOut(*c)) {
      status = PipeResult::Status::WriteError;
      error = errno;
      return false;
    }
    free.push_back(c);
    return true;
  };

  while (status == PipeResult::Status::Done && (inFlight > 0 || !atEnd)) {
    // Write whatever the cipher has finished before reading more.
    Chunk* done = nullptr;
    while ((done = worker.Pop(false)) && writeFinished(done)) {
    }
    if (done) break;  // a write failed
    if (atEnd || free.empty()) {
      if (inFlight > 0) writeFinished(worker.Pop(true));
      continue;
    }
    if (isCancelled()) {
      status = PipeResult::Status::Cancelled;
      break;
    }
    Chunk* c = free.back();
    free.pop_back();
    if (readInto(*c, 0) < 0) {
      status = PipeResult::Status::ReadError;
      error = errno;
      break;
    }
    atEnd = c->size < c->data.size();
    if (c->size > 0) {
      worker.Push(c);
      ++inFlight;
    } else {
      free.push_back(c);
    }
  }
  // Let the worker finish what it holds before its buffers go.
  while (inFlight > 0) {
    worker.Pop(true);
    --inFlight;
  }
  result.status = status;
  result.error = error;
  return result;
}

}  // namespace tavrelin::batch
