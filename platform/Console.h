#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"

namespace tavrelin::platform {

// What a command-line program gets from the system besides files: its arguments, and its standard
// output and error on a terminal or not. Text is UTF-8 on every system.

// The arguments after the program's name. POSIX: argv as it stands (names are bytes); Windows: the
// UTF-16 command line (GetCommandLineW, split as the C runtime splits it), so that a name outside
// the ANSI code page arrives whole.
[[nodiscard]] std::vector<std::string> Arguments(int argc, char** argv);

// The conventions of the system's command line, which a program's help and messages follow:
// Windows has no descriptors by number, and its terminal is the console.
enum class Conventions { Posix, Windows };
[[nodiscard]] Conventions CommandLineConventions() noexcept;

enum class ConsoleStream { Output, Error };

// True when the stream goes to a terminal (Windows: a console).
[[nodiscard]] bool IsTerminal(ConsoleStream stream) noexcept;
[[nodiscard]] bool IsTerminal(ReadEnd end) noexcept;

// The width of the terminal behind standard error, in characters; 80 when it cannot tell.
[[nodiscard]] std::size_t TerminalColumns() noexcept;

// Writes text whole: on a Windows console as Unicode characters (WriteConsoleW), elsewhere the
// bytes as they stand (UTF-8 into a pipe or file on Windows too). False when it could not be
// written.
bool WriteText(ConsoleStream stream, std::string_view text) noexcept;

// The line of standard error's terminal that the cursor is on: replaced by text (no wider than
// the terminal), the cursor after it; and erased, the cursor at its start.
void ShowStatusLine(std::string_view text) noexcept;
void ClearStatusLine() noexcept;

}  // namespace tavrelin::platform
