#pragma once

#include <string_view>

#include "SecretBuffer.h"

namespace tavrelin::cli {

// Asks on the controlling terminal (/dev/tty, whatever stdin and stdout are) with echo off. The
// terminal's settings come back however Ask ends: a line, an error, or Ctrl-C.
class TerminalPrompt {
 public:
  TerminalPrompt();  // throws CliError::Failure without a terminal
  ~TerminalPrompt();
  TerminalPrompt(const TerminalPrompt&) = delete;
  TerminalPrompt& operator=(const TerminalPrompt&) = delete;

  // Shows prompt and reads one line into answer, without its line end.
  void Ask(std::string_view prompt, SecretBuffer& answer);

 private:
  int fd_ = -1;
};

// The first line of fd, without "\n" and a "\r" before it; the whole input if it has no line
// end. Reads byte by byte, so nothing after the line is taken from a shared descriptor. False with
// errno set on a read error; throws CliError::Interrupted on a signal.
bool ReadFirstLine(int fd, SecretBuffer& line);

}  // namespace tavrelin::cli
