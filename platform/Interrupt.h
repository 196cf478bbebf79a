#pragma once

namespace tavrelin::platform {

// Ctrl-C and the requests to end the program are recorded rather than obeyed at once, so that the
// work in hand stops cleanly: the prompt restores the terminal, a file's temporary output is
// removed. A second request of the same kind ends the process the system's way.
//   POSIX: SIGINT, SIGTERM, SIGHUP and SIGQUIT, and SIGPIPE (standard output or error into a pipe
//   whose reader went away; its writes fail from then on, and a second one ends nothing). A write
//   past the file size limit fails with an error instead of SIGXFSZ ending the process.
//   Windows: the console's Ctrl-C and Ctrl-Break, its closing, logoff and shutdown. For the last
//   three the system ends the process a few seconds later whatever it does.
void HandleInterrupts();

[[nodiscard]] bool Interrupted() noexcept;

// The exit status after an interrupt, as a POSIX shell reports a signal: 128 + its number.
// 130 for Ctrl-C (SIGINT; on Windows also Ctrl-Break), 143 for SIGTERM (Windows: logoff and
// shutdown), 129 for SIGHUP (Windows: the console window closed), 131 for SIGQUIT, 141 for
// SIGPIPE (unless another came first).
[[nodiscard]] int InterruptExitStatus() noexcept;

}  // namespace tavrelin::platform
