#include "platform/Interrupt.h"

#include <windows.h>

#include <atomic>

namespace tavrelin::platform {
namespace {

// The POSIX signal each console event stands for, so that exit statuses mean the same on both.
constexpr int kInterrupt = 2;   // SIGINT
constexpr int kHangUp = 1;      // SIGHUP
constexpr int kTerminate = 15;  // SIGTERM

std::atomic<int> recorded{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  int signal = 0;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      signal = kInterrupt;
      break;
    case CTRL_CLOSE_EVENT:
      signal = kHangUp;
      break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      signal = kTerminate;
      break;
    default:
      return FALSE;
  }
  // The second of a kind gets the system's handling: the process ends at once.
  if (recorded.exchange(signal) == signal) return FALSE;
  if (signal == kInterrupt) return TRUE;
  // After the other three the system ends the process as soon as this returns: waiting here gives
  // the main thread the few seconds it has to stop the work and remove its temporary file. Its
  // exit ends this thread too.
  ::Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void HandleInterrupts() { ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool Interrupted() noexcept { return recorded.load() != 0; }

int InterruptExitStatus() noexcept { return 128 + recorded.load(); }

}  // namespace tavrelin::platform
