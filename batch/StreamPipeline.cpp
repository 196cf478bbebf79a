#include "batch/StreamPipeline.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "common/SecureWipe.h"

namespace tavrelin::engine {
namespace {

using platform::Error;
using Status = PipeResult::Status;

constexpr std::size_t kDepth = 4;  // chunks in flight: one being read, one ciphered, one written

// data[0, size) is written out; data[begin, size) came from the input and goes through the cipher.
struct Chunk {
  std::vector<uint8_t> data;
  std::size_t begin = 0;
  std::size_t size = 0;
  [[nodiscard]] std::size_t payload() const { return size - begin; }
  [[nodiscard]] bool full() const { return size == data.size(); }
  [[nodiscard]] std::span<uint8_t> cipherPart() { return {data.data() + begin, payload()}; }
};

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
        if (stop_) break;
        chunk = todo_.front();
        todo_.pop_front();
      }
      crypto_.Transform(chunk->cipherPart());
      {
        std::lock_guard lock(mutex_);
        ready_.push_back(chunk);
      }
      done_.notify_all();
    }
    // The thread's stack outlives it (the system keeps it for the next thread).
    WipeStack();
  }

  CCrypto& crypto_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<Chunk*> todo_, ready_;
  bool stop_ = false;
  std::thread thread_;  // last: starts once everything above exists
};

// One run of the pipe. Plaintext passes through its buffers, which are wiped however it ends.
class Pipe {
 public:
  Pipe(CCrypto& crypto, platform::Io& io, platform::ReadEnd in, platform::WriteEnd out,
       const PipeOptions& options)
      : crypto_(crypto), io_(io), in_(in), out_(out), options_(options), chunks_(kDepth) {}
  ~Pipe() {
    for (Chunk& c : chunks_) SecureWipe(c.data.data(), c.data.size());
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  PipeResult Run(std::span<const uint8_t> prefix) {
    if (Cancelled()) return End(Status::Cancelled);
    if (!ReadFirst(prefix)) return End(Status::ReadError);
    Chunk& first = chunks_[0];
    if (first.full()) return Overlapped();
    // A short input needs no thread.
    crypto_.Transform(first.cipherPart());
    if (!WriteOut(first)) return End(Status::WriteError);
    return result_;
  }

 private:
  [[nodiscard]] bool Cancelled() const { return options_.cancelled && options_.cancelled(); }

  PipeResult End(Status status) {
    result_.status = status;
    return result_;
  }

  // Reads fill a chunk after its first `begin` bytes; the chunk is full (not the input's end)
  // when the read filled all of it.
  bool ReadInto(Chunk& c, std::size_t begin) {
    if (c.data.empty()) c.data.resize(options_.chunkSize);
    const long n = platform::ReadFully(io_, in_, std::span(c.data).subspan(begin));
    if (n < 0) {
      result_.error = platform::LastError();
      return false;
    }
    c.begin = begin;
    c.size = begin + static_cast<std::size_t>(n);
    return true;
  }

  // The prefix leads the first chunk, so that every later write starts at a multiple of the
  // chunk size: a file system pays for writes that begin inside a page.
  bool ReadFirst(std::span<const uint8_t> prefix) {
    Chunk& first = chunks_[0];
    std::size_t size = std::max(options_.chunkSize, prefix.size() + 1);
    if (options_.sizeHint && *options_.sizeHint + prefix.size() < size)
      size = static_cast<std::size_t>(*options_.sizeHint) + prefix.size() + 1;  // + 1: sees the end
    first.data.resize(size);
    std::copy(prefix.begin(), prefix.end(), first.data.begin());
    return ReadInto(first, prefix.size());
  }

  bool WriteOut(const Chunk& c) {
    if (options_.sink != nullptr) {
      KeepInSink(std::span(c.data).first(c.size));
    } else if (const Error e = platform::WriteFully(io_, out_, std::span(c.data).first(c.size))) {
      result_.error = e;
      return false;
    }
    result_.bytes += c.payload();
    if (options_.onProgress) options_.onProgress(result_.bytes);
    return true;
  }

  // Appends to the sink; storage it outgrows is wiped first.
  void KeepInSink(std::span<const uint8_t> bytes) {
    std::vector<uint8_t>& sink = *options_.sink;
    if (sink.capacity() - sink.size() < bytes.size()) {
      std::vector<uint8_t> bigger;
      bigger.reserve(std::max(sink.size() + bytes.size(), 2 * sink.capacity()));
      bigger.assign(sink.begin(), sink.end());
      SecureWipe(sink.data(), sink.size());
      sink.swap(bigger);
    }
    sink.insert(sink.end(), bytes.begin(), bytes.end());
  }

  // Without a thread for the cipher (a limit on the processes or threads of the user, say): one
  // chunk after the other, read, ciphered and written in turn.
  PipeResult OneAtATime() {
    Chunk& c = chunks_[0];
    for (;;) {
      crypto_.Transform(c.cipherPart());
      if (!WriteOut(c)) return End(Status::WriteError);
      if (!c.full()) return result_;  // the input's end
      if (Cancelled()) return End(Status::Cancelled);
      if (!ReadInto(c, 0)) return End(Status::ReadError);
      if (c.size == 0) return result_;
    }
  }

  // Reading, the cipher and writing at the same time, chunk after chunk.
  PipeResult Overlapped() {
    std::optional<CipherWorker> started;
    try {
      if (options_.startingThread) options_.startingThread();
      started.emplace(crypto_);
    } catch (const std::system_error&) {
      return OneAtATime();
    }
    CipherWorker& worker = *started;
    std::vector<Chunk*> free;
    for (std::size_t i = kDepth; i-- > 1;) free.push_back(&chunks_[i]);
    worker.Push(&chunks_[0]);
    std::size_t inFlight = 1;
    bool atEnd = false;
    Status status = Status::Done;

    auto writeFinished = [&](Chunk* c) {
      --inFlight;
      if (!WriteOut(*c)) return false;
      free.push_back(c);
      return true;
    };
    while (status == Status::Done && (inFlight > 0 || !atEnd)) {
      // Write whatever the cipher has finished before reading more.
      Chunk* done = nullptr;
      while ((done = worker.Pop(false)) && writeFinished(done)) {
      }
      if (done) {
        status = Status::WriteError;
      } else if (atEnd || free.empty()) {
        if (inFlight > 0 && !writeFinished(worker.Pop(true))) status = Status::WriteError;
      } else if (Cancelled()) {
        status = Status::Cancelled;
      } else {
        Chunk* c = free.back();
        free.pop_back();
        if (!ReadInto(*c, 0)) {
          status = Status::ReadError;
        } else if (c->size > 0) {
          atEnd = !c->full();
          worker.Push(c);
          ++inFlight;
        } else {
          atEnd = true;
          free.push_back(c);
        }
      }
    }
    // Let the worker finish what it holds before its buffers go.
    for (; inFlight > 0; --inFlight) worker.Pop(true);
    return End(status);
  }

  CCrypto& crypto_;
  platform::Io& io_;
  platform::ReadEnd in_;
  platform::WriteEnd out_;
  const PipeOptions& options_;
  std::vector<Chunk> chunks_;
  PipeResult result_;
};

}  // namespace

PipeResult PipeThrough(CCrypto& crypto, platform::Io& io, platform::ReadEnd in,
                       platform::WriteEnd out, std::span<const uint8_t> prefix,
                       const PipeOptions& options) {
  return Pipe(crypto, io, in, out, options).Run(prefix);
}

}  // namespace tavrelin::engine
