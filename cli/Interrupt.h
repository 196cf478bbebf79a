#pragma once

#include "IoHooks.h"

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

// read(2) and write(2) that give up with ECANCELED once a signal has been recorded, also while a
// pipe or a terminal has nothing to give or take.
[[nodiscard]] batch::IoHooks InterruptibleIo();

}  // namespace tavrelin::cli
