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

FileOutcome Outcome(const Job& job, FileStatus status, int error = 0) {
  FileOutcome o;
  o.path = job.input;
  o.output = job.output;
  o.status = status;
  o.error = error;
  if (error != 0) o.errorText = SystemText(error);
  return o;
}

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
  Session(CCrypto& c, std::u16string_view passphrase) : crypto(c) {
    crypto.CreateSession();
    crypto.Key(passphrase);
  }
  ~Session() { crypto.CloseSession(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
};

}  // namespace

Direction DirectionOf(std::string_view path) noexcept {
  // ".cypher" is ASCII, so comparing the last seven bytes case-insensitively is the same as
  // comparing the last seven characters lower-cased.
  if (path.size() < kSuffix.size()) return Direction::Encrypt;
  const std::string_view tail = path.substr(path.size() - kSuffix.size());
  for (std::size_t i = 0; i < kSuffix.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kSuffix[i]) return Direction::Encrypt;
  }
  return Direction::Decrypt;
}

std::string OutputPathFor(std::string_view path, Direction direction) {
  if (direction == Direction::Encrypt) return std::string(path) + std::string(kSuffix);
  return std::string(path.substr(0, path.size() - kSuffix.size()));
}

bool FileExists(const std::string& path) noexcept {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> ExistingFiles(const std::vector<std::string>& entries) {
  std::vector<std::string> files(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (FileExists(entries[i])) files[i] = entries[i];
  return files;
}

FileOutcome ProcessFile(CCrypto& crypto, std::u16string_view passphrase, const Job& job,
                        const BatchOptions& options, std::size_t fileIndex, std::size_t fileCount) {
  const Fd in(::open(job.input.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return Outcome(job, FileStatus::Failed, errno);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return Outcome(job, FileStatus::Failed, errno);
  if (!S_ISREG(st.st_mode))
    return Outcome(job, FileStatus::Failed, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  if (!options.replaceExisting) {
    struct stat existing {};
    if (::lstat(job.output.c_str(), &existing) == 0) return Outcome(job, FileStatus::OutputExists);
  }

  Session session(crypto, passphrase);
  ContainerHeader::Bytes header{};
  std::span<const uint8_t> prefix;
  uint64_t total = static_cast<uint64_t>(st.st_size);
  if (job.direction == Direction::Encrypt) {
    crypto.BeginEncode(header);
    prefix = header;
  } else {
    // The header is judged before anything is written, so a refusal never touches the output.
    const ssize_t got = ReadFully(options.io, in.get(), header.data(), header.size());
    if (got < 0) return Outcome(job, FileStatus::Failed, errno);
    switch (crypto.BeginDecode(
        std::span<const uint8_t>(header.data(), static_cast<std::size_t>(got)))) {
      case Verification::Accepted:
        break;
      case Verification::WrongPassphrase:
        return Outcome(job, FileStatus::WrongPassphrase);
      case Verification::NoContainer:
        return Outcome(job, FileStatus::NoContainer);
      case Verification::Undecodable:
        return Outcome(job, FileStatus::Undecodable);
    }
    total = total > static_cast<uint64_t>(HeaderLen) ? total - HeaderLen : 0;
  }

  AtomicOutput out;
  if (!out.Open(job.output)) return Outcome(job, FileStatus::Failed, errno);

  PipeOptions pipe;
  pipe.io = options.io;
  pipe.cancelled = options.cancelled;
  Progress progress{fileIndex, fileCount, job.input, 0, total};
  if (options.onProgress) {
    options.onProgress(progress);
    pipe.onProgress = [&](uint64_t done) {
      progress.bytesDone = done;
      options.onProgress(progress);
    };
  }
  const PipeResult result = PipeThrough(crypto, in.get(), out.fd(), prefix, pipe);
  switch (result.status) {
    case PipeResult::Status::Done:
      break;
    case PipeResult::Status::Cancelled:
      return Outcome(job, FileStatus::Cancelled);
    case PipeResult::Status::ReadError:
    case PipeResult::Status::WriteError:
      return Outcome(job, FileStatus::Failed, result.error);
  }
  if (!out.Commit(st.st_mode)) return Outcome(job, FileStatus::Failed, errno);
  return Outcome(job, FileStatus::Written);
}

std::vector<FileOutcome> EncodeFiles(CCrypto& crypto, const std::vector<std::string>& Files,
                                     std::u16string_view passphrase, const BatchOptions& options) {
  std::vector<FileOutcome> outcomes(Files.size());
  std::size_t count = 0;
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
    if ((o.status == FileStatus::Failed && options.stopOnFailure) ||
        o.status == FileStatus::Cancelled)
      ended = true;
  }
  return outcomes;
}

}  // namespace tavrelin::batch
