#pragma once

#include <string_view>

#include "FirstLine.h"
#include "SecretText.h"

namespace tavrelin::cli {

// Asks on a terminal with echo off: the controlling terminal (/dev/tty, whatever stdin and stdout
// are), or a terminal descriptor the tool was given. The terminal's settings come back however Ask
// ends: a line, an error, or Ctrl-C.
class TerminalPrompt {
 public:
  TerminalPrompt();  // /dev/tty; throws CliError::Failure without a controlling terminal
  explicit TerminalPrompt(int terminalFd);  // stays the caller's to close
  ~TerminalPrompt();
  TerminalPrompt(const TerminalPrompt&) = delete;
  TerminalPrompt& operator=(const TerminalPrompt&) = delete;

  // Shows prompt and reads one line into answer, without its line end. Throws CliError::Failure
  // on a read error.
  LineStatus Ask(std::string_view prompt, SecretUtf8& answer);

 private:
  int fd_ = -1;
  bool owned_ = false;
};

}  // namespace tavrelin::cli
