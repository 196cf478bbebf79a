#pragma once

namespace tavrelin::cli {

// Ctrl-C and the termination signals are recorded rather than obeyed at once, so that the work in
// hand stops cleanly: the prompt restores the terminal, a file's temporary output is removed.
// A second signal of the same kind ends the process the default way.
void InstallInterruptHandlers();

[[nodiscard]] bool Interrupted() noexcept;

// 128 + the signal that was recorded.
[[nodiscard]] int InterruptExitStatus() noexcept;

// Waits until fd is ready for events (poll(2)); false once a signal has been recorded. Also
// false with errno set when poll fails.
[[nodiscard]] bool WaitReady(int fd, short events);

}  // namespace tavrelin::cli
