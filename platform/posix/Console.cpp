/*
 * Gives the program its arguments, tells whether a stream is a terminal, and writes text to
 * standard output or error. Status lines go to standard error through WriteText: each one returns
 * to the line's start and overwrites what was there, so ClearStatusLine needs no record of the
 * last text.
 */
#include "platform/Console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

namespace tavrelin::platform {
namespace {

int DescriptorOf(ConsoleStream stream) {
  return stream == ConsoleStream::Output ? STDOUT_FILENO : STDERR_FILENO;
}

}  // namespace

std::vector<std::string> Arguments(int argc, char** argv) {
  // With argc 0 the range would start past its end, so it gives an empty list.
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

Conventions CommandLineConventions() noexcept { return Conventions::Posix; }

bool IsTerminal(ConsoleStream stream) noexcept { return ::isatty(DescriptorOf(stream)) == 1; }
bool IsTerminal(ReadEnd end) noexcept { return ::isatty(static_cast<int>(end.value)) == 1; }

std::size_t TerminalColumns() noexcept {
  winsize size{};
  // Asks standard error, where the status line goes; a width of 0 counts as unknown.
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

bool WriteText(ConsoleStream stream, std::string_view text) noexcept {
  Io io;
  return !WriteFully(io, WriteEnd{DescriptorOf(stream), false},
                     std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void ShowStatusLine(std::string_view text) noexcept {
  // To the line's start, the text, and the rest of the line erased.
  std::string line = "\r";
  line += text;
  line += "\033[K";
  WriteText(ConsoleStream::Error, line);
}

void ClearStatusLine() noexcept { WriteText(ConsoleStream::Error, "\r\033[K"); }

}  // namespace tavrelin::platform
