#include "FirstLine.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "CliError.h"
#include "Interrupt.h"

namespace tavrelin::cli {
namespace {

constexpr std::size_t kBlock = 4096;

enum class Pace { Blocks, Bytes, BlocksSeekBack };

Pace PaceFor(int fd, Reader reader) {
  if (reader == Reader::Alone || ::isatty(fd)) return Pace::Blocks;
  return ::lseek(fd, 0, SEEK_CUR) >= 0 ? Pace::BlocksSeekBack : Pace::Bytes;
}

}  // namespace

LineStatus ReadFirstLine(int fd, SecretUtf8& line, Reader reader) {
  const Pace pace = PaceFor(fd, reader);
  const std::size_t step = pace == Pace::Bytes ? 1 : kBlock;
  // A "\r" may stand between the longest line and its "\n".
  constexpr std::size_t kMaxRaw = kMaxPassphraseBytes + 1;
  for (;;) {
    if (!WaitReady(fd, POLLIN)) {
      if (Interrupted()) throw CliError::Interrupted();
      return LineStatus::Failed;
    }
    const std::size_t before = line.Size();
    const ssize_t n = ::read(fd, line.Extend(step), step);
    line.Shrink(before + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;  // the wait above sees a signal
      return LineStatus::Failed;
    }
    const std::string_view got = line.View().substr(before);
    const std::size_t end = got.find('\n');
    if (end != std::string_view::npos) {
      if (pace == Pace::BlocksSeekBack)
        (void)::lseek(fd, -static_cast<off_t>(got.size() - end - 1), SEEK_CUR);
      line.Shrink(before + end);
      if (line.View().ends_with('\r')) line.Shrink(line.Size() - 1);
      break;
    }
    if (line.Size() > kMaxRaw) return LineStatus::TooLong;
    if (n == 0) break;  // the end of the input ends the line
  }
  return line.Size() > kMaxPassphraseBytes ? LineStatus::TooLong : LineStatus::Read;
}

}  // namespace tavrelin::cli
