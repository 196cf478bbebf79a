/*
 * Asks for a secret line on a terminal: Ask turns echo off through a guard object, writes the
 * prompt and reads the line, and the guard's destructor restores the settings on return or throw.
 * The descriptor is either opened here or supplied by the caller, and owned_ decides whether it is
 * closed.
 */
#include "TerminalPrompt.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "CliError.h"
#include "CliTexts.h"
#include "Files.h"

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
    // ECHONL goes too: in canonical mode it echoes the newline even when ECHO is off.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    // TCSAFLUSH also discards input not yet read, so keys pressed before the prompt do not become
    // part of the answer.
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

TerminalPrompt::TerminalPrompt()
    : fd_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)), owned_(true) {
  if (fd_ < 0) throw CliError::Failure(std::string(texts::kNoTerminal));
}

TerminalPrompt::TerminalPrompt(int terminalFd) : fd_(terminalFd) {}

TerminalPrompt::~TerminalPrompt() {
  if (owned_) ::close(fd_);
}

LineStatus TerminalPrompt::Ask(std::string_view prompt, SecretUtf8& answer) {
  const EchoOff echoOff(fd_);  // before the prompt: nothing typed after it is ever shown
  Write(fd_, prompt);
  const LineStatus status = ReadFirstLine(fd_, answer, Reader::Shared);
  // The message is built from errno while echoOff still lives, before its destructor makes calls
  // that could change errno.
  if (status == LineStatus::Failed) throw CliError::Failure(platform::ErrorText(errno));
  return status;
}

}  // namespace tavrelin::cli
