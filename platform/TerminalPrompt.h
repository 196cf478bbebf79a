#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "platform/Files.h"

namespace tavrelin::platform {

// The user's terminal, to ask for something that must not be shown (a passphrase): echo goes off
// before the question is shown and comes back however the answer ends (a line, an error, Ctrl-C).
class TerminalPrompt {
 public:
  TerminalPrompt();
  ~TerminalPrompt();
  TerminalPrompt(const TerminalPrompt&) = delete;
  TerminalPrompt& operator=(const TerminalPrompt&) = delete;

  // The user's terminal whatever standard input and output are: the controlling terminal
  // (/dev/tty), or the console (CONIN$ and CONOUT$). NotFound without one.
  [[nodiscard]] Error Open();
  // A terminal the program was given open (a descriptor on POSIX), asked on the same way; it
  // stays the caller's to close.
  [[nodiscard]] Error Adopt(ReadEnd terminal);

  // Echo off, then question shown.
  [[nodiscard]] Error Begin(std::string_view question);
  // What the user typed, as UTF-8, at most buf.size() bytes (at least 4): a line may take several
  // reads. 0 at the end of the input, -1 on an error or when cancelled (LastError: Cancelled);
  // waits for the user, asking cancelled meanwhile.
  long Read(std::span<char> buf, const std::function<bool()>& cancelled);
  // Echo on again, and the line end that the user typed but did not see.
  void End() noexcept;

 private:
  struct State;  // the terminal and its saved settings, as the system has them
  std::unique_ptr<State> state_;
};

}  // namespace tavrelin::platform
