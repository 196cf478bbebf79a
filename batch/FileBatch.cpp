/*
 * Encrypts or decrypts files, or a pair of descriptors, with a caller's CCrypto, and reports how
 * far each got. A file's path alone picks its direction and output name. For one file the steps
 * are: open and check the input, open a session, write or judge the header, stream the content
 * into an AtomicOutput, commit. The stream form shares the header and pipe steps but has no output
 * file to commit. Internally a Step carries the result from stage to stage, and Outcome turns it
 * into what the caller sees.
 */
#include "FileBatch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "AtomicOutput.h"
#include "StreamPipeline.h"

namespace tavrelin::batch {
namespace {

std::string SystemText(int error) {
  char buf[256];
  // The GNU form returns the message, which may or may not live in buf.
  return ::strerror_r(error, buf, sizeof buf);
}

// How far a file got: Written while nothing stopped it.
struct Step {
  // The defaults mean "carry on", so a stage that returns {} reports success and callers compare
  // against Written to decide whether to stop.
  FileStatus status = FileStatus::Written;
  int error = 0;
  bool atOutput = false;
};

// Callers pass errno as the argument, so it is captured before destructors run on the way out and
// can overwrite it.
Step InputFailure(int error) { return {FileStatus::Failed, error, false}; }
Step OutputFailure(int error) { return {FileStatus::Failed, error, true}; }

FileOutcome Outcome(const Job& job, const Step& step) {
  FileOutcome o;
  o.path = job.input;
  o.output = job.output;
  o.status = step.status;
  o.error = step.error;
  o.outputFailed = step.atOutput;
  // Refusals and cancellations carry error 0, so their text stays empty.
  if (step.error != 0) o.errorText = SystemText(step.error);
  return o;
}

// Sole owner of a descriptor. A failed open may be stored too: a negative value is never closed.
// Copying is deleted because two owners would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

// Closes the session whatever way the file's processing ends, so the passphrase is wiped.
struct Session {
  CCrypto& crypto;
  // The session must exist before the key is set. Only a reference is held, so the CCrypto must
  // outlive this object; a batch reuses one CCrypto with a fresh session per file.
  Session(CCrypto& c, std::u16string_view passphrase) : crypto(c) {
    crypto.CreateSession();
    crypto.Key(passphrase);
  }
  ~Session() { crypto.CloseSession(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
};

// Inside an open session: the header to write first (encryption), or the header read from `in`
// and judged (decryption). The header is judged before anything is written, so a refusal never
// touches the output.
Step BeginCipher(CCrypto& crypto, Direction direction, int in, const IoHooks& io,
                 ContainerHeader::Bytes& header, std::span<const uint8_t>& prefix) {
  if (direction == Direction::Encrypt) {
    crypto.BeginEncode(header);
    // prefix only views header, so the caller must keep header alive until the pipe has finished.
    // When decrypting, prefix stays empty and no header reaches the output.
    prefix = header;
    return {};
  }
  // A short read is not an error here: an input of 5 bytes hands BeginDecode a 5-byte span, and
  // the verdict is left to it.
  const ssize_t got = ReadFully(io, in, header.data(), header.size());
  if (got < 0) return InputFailure(errno);
  switch (
      crypto.BeginDecode(std::span<const uint8_t>(header.data(), static_cast<std::size_t>(got)))) {
    case Verification::Accepted:
      return {};
    case Verification::WrongPassphrase:
      return {FileStatus::WrongPassphrase};
    case Verification::NoContainer:
      return {FileStatus::NoContainer};
    case Verification::Undecodable:
      return {FileStatus::Undecodable};
  }
  return {};
}

Step RunPipe(CCrypto& crypto, int in, int out, std::span<const uint8_t> prefix,
             const BatchOptions& options, Progress& progress, std::optional<uint64_t> sizeHint) {
  PipeOptions pipe;
  pipe.sizeHint = sizeHint;
  pipe.io = options.io;
  pipe.cancelled = options.cancelled;
  if (options.onProgress) {
    // The first report goes out before any data moves, with bytesDone still 0. The callback below
    // holds progress by reference, which works because PipeThrough returns before this frame ends.
    options.onProgress(progress);
    pipe.onProgress = [&](uint64_t done) {
      progress.bytesDone = done;
      options.onProgress(progress);
    };
  }
  const PipeResult result = PipeThrough(crypto, in, out, prefix, pipe);
  switch (result.status) {
    case PipeResult::Status::Done:
      break;
    case PipeResult::Status::Cancelled:
      return {FileStatus::Cancelled};
    case PipeResult::Status::ReadError:
      return InputFailure(result.error);
    case PipeResult::Status::WriteError:
      return OutputFailure(result.error);
  }
  return {};
}

}  // namespace

Direction DirectionOf(std::string_view path) noexcept {
  // ".cypher" is ASCII, so comparing the last seven bytes case-insensitively is the same as
  // comparing the last seven characters lower-cased.
  if (path.size() < kSuffix.size()) return Direction::Encrypt;
  // The length check above keeps this subtraction from wrapping. For "A.CYPHER" the tail is
  // ".CYPHER", which matches once lower-cased, so the file is decrypted.
  const std::string_view tail = path.substr(path.size() - kSuffix.size());
  for (std::size_t i = 0; i < kSuffix.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kSuffix[i]) return Direction::Encrypt;
  }
  return Direction::Decrypt;
}

// Decrypt requires a path that DirectionOf judged as such, since a shorter one would wrap the
// subtraction. "a.txt" becomes "a.txt.cypher", and "a.txt.CYPHER" becomes "a.txt".
std::string OutputPathFor(std::string_view path, Direction direction) {
  if (direction == Direction::Encrypt) return std::string(path) + std::string(kSuffix);
  return std::string(path.substr(0, path.size() - kSuffix.size()));
}

bool FileExists(const std::string& path) noexcept {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> ExistingFiles(const std::vector<std::string>& entries) {
  // Same length as the input, so positions still match the caller's list; rejected entries simply
  // stay empty.
  std::vector<std::string> files(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (FileExists(entries[i])) files[i] = entries[i];
  return files;
}

FileOutcome ProcessFile(CCrypto& crypto, std::u16string_view passphrase, const Job& job,
                        const BatchOptions& options, std::size_t fileIndex, std::size_t fileCount) {
  // The list was judged before the batch: by now the path may name a FIFO, whose opening would
  // wait for a writer for ever. Not waiting is harmless for the regular file it should be.
  const Fd in(::open(job.input.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (in.get() < 0) return Outcome(job, InputFailure(errno));
  struct stat st {};
  // Asks the open descriptor, not the path, so the type, size and mode used below belong to the
  // file actually being read.
  if (::fstat(in.get(), &st) != 0) return Outcome(job, InputFailure(errno));
  if (!S_ISREG(st.st_mode))
    return Outcome(job, InputFailure(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);
  if (st.st_size > (1 << 20)) ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  if (!options.replaceExisting) {
    struct stat existing {};
    // lstat does not follow links, so even a dangling link at the output path counts as existing.
    if (::lstat(job.output.c_str(), &existing) == 0)
      return Outcome(job, {FileStatus::OutputExists});
  }

  Session session(crypto, passphrase);
  ContainerHeader::Bytes header{};
  std::span<const uint8_t> prefix;
  Step step = BeginCipher(crypto, job.direction, in.get(), options.io, header, prefix);
  if (step.status != FileStatus::Written) return Outcome(job, step);
  uint64_t total = static_cast<uint64_t>(st.st_size);
  // The header has already been consumed, so it is not part of the work left: HeaderLen + 100
  // bytes give a total of 100, and a file no longer than the header gives 0 instead of wrapping.
  if (job.direction == Direction::Decrypt)
    total = total > static_cast<uint64_t>(HeaderLen) ? total - HeaderLen : 0;

  AtomicOutput out;
  // Opened only once the header has been accepted, so a wrong passphrase ends before any output
  // work.
  if (!out.Open(job.output)) return Outcome(job, OutputFailure(errno));
  Progress progress{fileIndex, fileCount, job.input, 0, total};
  step = RunPipe(crypto, in.get(), out.fd(), prefix, options, progress, total);
  if (step.status != FileStatus::Written) return Outcome(job, step);
  if (!out.Commit(st.st_mode)) return Outcome(job, OutputFailure(errno));
  return Outcome(job, {});
}

FileOutcome ProcessStream(CCrypto& crypto, std::u16string_view passphrase, int in, int out,
                          Direction direction, const BatchOptions& options) {
  const Job job{{}, {}, direction};
  Session session(crypto, passphrase);
  ContainerHeader::Bytes header{};
  std::span<const uint8_t> prefix;
  Step step = BeginCipher(crypto, direction, in, options.io, header, prefix);
  // After a refused header the pipe never starts, so out receives nothing.
  if (step.status == FileStatus::Written) {
    Progress progress{0, 1, {}, 0, 0};  // a stream's length is not known in advance
    step = RunPipe(crypto, in, out, prefix, options, progress, std::nullopt);
  }
  return Outcome(job, step);
}

// Walks the whole list even after the batch has ended, so that later entries still get their path
// and output name while keeping the default NotProcessed status.
std::vector<FileOutcome> EncodeFiles(CCrypto& crypto, const std::vector<std::string>& Files,
                                     std::u16string_view passphrase, const BatchOptions& options) {
  std::vector<FileOutcome> outcomes(Files.size());
  std::size_t count = 0;
  // Progress counts only entries that are not empty: for "a", "", "b" the count is 2, and the
  // files are reported with indexes 0 and 1.
  for (const std::string& f : Files) count += f.empty() ? 0 : 1;

  std::size_t index = 0;
  bool ended = false;
  for (std::size_t i = 0; i < Files.size(); ++i) {
    FileOutcome& o = outcomes[i];
    o.path = Files[i];
    if (Files[i].empty()) {
      o.status = FileStatus::Skipped;
      continue;
    }
    const Direction direction = DirectionOf(Files[i]);
    o.output = OutputPathFor(Files[i], direction);
    if (ended) continue;  // NotProcessed
    o = ProcessFile(crypto, passphrase, Job{Files[i], o.output, direction}, options, index++,
                    count);
    // A cancel ends the batch whatever stopOnFailure says. Refusals such as WrongPassphrase or
    // OutputExists are not Failed, so the next file is still tried.
    if ((o.status == FileStatus::Failed && options.stopOnFailure) ||
        o.status == FileStatus::Cancelled)
      ended = true;
  }
  return outcomes;
}

}  // namespace tavrelin::batch
