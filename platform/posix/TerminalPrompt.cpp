/*
 * Asks a question on a terminal and reads the reply with echo off. Open or Adopt supplies the
 * descriptor, Begin saves the settings and hides typing, Read takes bytes, and End puts the
 * settings back. All of them share one State, whose hidden flag makes a repeated End do nothing.
 */
#include "platform/TerminalPrompt.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace tavrelin::platform {

struct TerminalPrompt::State {
  int fd = -1;
  // Set only by Open: an adopted descriptor is not closed here.
  bool owned = false;
  bool hidden = false;
  termios saved{};
};

TerminalPrompt::TerminalPrompt() : state_(std::make_unique<State>()) {}

TerminalPrompt::~TerminalPrompt() {
  // Before the close, since restoring the settings needs the descriptor.
  End();
  if (state_->owned) ::close(state_->fd);
}

Error TerminalPrompt::Open() {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return ErrorOf(ErrorKind::NotFound);
  state_->fd = fd;
  state_->owned = true;
  return {};
}

Error TerminalPrompt::Adopt(ReadEnd terminal) {
  state_->fd = static_cast<int>(terminal.value);
  return {};
}

Error TerminalPrompt::Begin(std::string_view question) {
  State& s = *state_;
  // Asking again while hidden must not save the quiet settings over the original ones.
  if (!s.hidden) {
    if (::tcgetattr(s.fd, &s.saved) != 0) return LastError();
    termios quiet = s.saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    // TCSAFLUSH also discards input typed but not yet read, so it cannot become part of the
    // answer.
    if (::tcsetattr(s.fd, TCSAFLUSH, &quiet) != 0) return LastError();
    s.hidden = true;
  }
  Io io;
  return WriteFully(io, WriteEnd{s.fd, false},
                    std::span(reinterpret_cast<const uint8_t*>(question.data()), question.size()));
}

long TerminalPrompt::Read(std::span<char> buf, const std::function<bool()>& cancelled) {
  Io io;
  io.cancelled = cancelled;
  return io.Read(ReadEnd{state_->fd, true},
                 std::span(reinterpret_cast<uint8_t*>(buf.data()), buf.size()));
}

void TerminalPrompt::End() noexcept {
  State& s = *state_;
  if (!s.hidden) return;
  ::tcsetattr(s.fd, TCSANOW, &s.saved);
  s.hidden = false;
  Io io;
  (void)WriteFully(io, WriteEnd{s.fd, false}, std::span(reinterpret_cast<const uint8_t*>("\n"), 1));
}

}  // namespace tavrelin::platform
