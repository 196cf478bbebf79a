#include "TerminalPrompt.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "CliError.h"
#include "CliTexts.h"
#include "Files.h"
#include "Interrupt.h"

namespace tavrelin::cli {
namespace {

void Write(int fd, std::string_view text) {
  platform::Io io;
  (void)platform::WriteFully(io, platform::WriteEnd{fd, false},
                             std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Echo stays off exactly as long as this lives.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    if (::tcgetattr(fd_, &saved_) != 0) Fail();
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    if (::tcsetattr(fd_, TCSAFLUSH, &quiet) != 0) Fail();
  }
  ~EchoOff() {
    ::tcsetattr(fd_, TCSANOW, &saved_);
    Write(fd_, "\n");  // the line end the user typed was not echoed
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  [[noreturn]] static void Fail() {
    throw CliError::Failure(std::string(texts::kNoEchoOff) + ": " + platform::ErrorText(errno));
  }

  int fd_;
  termios saved_{};
};

}  // namespace

TerminalPrompt::TerminalPrompt() : fd_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {
  if (fd_ < 0) throw CliError::Failure(std::string(texts::kNoTerminal));
}

TerminalPrompt::~TerminalPrompt() { ::close(fd_); }

void TerminalPrompt::Ask(std::string_view prompt, SecretBuffer& answer) {
  const EchoOff echoOff(fd_);  // before the prompt: nothing typed after it is ever shown
  Write(fd_, prompt);
  if (!ReadFirstLine(fd_, answer)) throw CliError::Failure(platform::ErrorText(errno));
}

bool ReadFirstLine(int fd, SecretBuffer& line) {
  for (;;) {
    if (!WaitReady(fd, POLLIN)) {
      if (Interrupted()) throw CliError::Interrupted();
      return false;
    }
    char* c = line.Extend(1);
    const ssize_t n = ::read(fd, c, 1);
    if (n == 1 && *c != '\n') continue;
    const bool lineEnd = n == 1;
    line.Shrink(line.size() - 1);  // the "\n", or the byte that was not read
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (lineEnd && line.size() > 0 && line.View().back() == '\r') line.Shrink(line.size() - 1);
    return true;
  }
}

}  // namespace tavrelin::cli
