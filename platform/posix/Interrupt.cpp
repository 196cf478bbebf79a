#include "Interrupt.h"

#include <atomic>
#include <csignal>

namespace tavrelin::platform {
namespace {

std::atomic<int> recorded{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void Record(int signal) { recorded.store(signal); }

}  // namespace

// A signal may reach any thread, so nothing may count on it interrupting the main thread's system
// call: every wait polls with a short timeout and looks at the flag (Io's waits on pipes and
// terminals).
void HandleInterrupts() {
  struct sigaction action {};
  action.sa_handler = Record;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;  // no SA_RESTART: a wait in progress returns at once
  for (const int s : kSignals) ::sigaction(s, &action, nullptr);
  // Past a file size limit a write should fail with EFBIG, reported like any write error and with
  // the temporary output removed, rather than end the process.
  std::signal(SIGXFSZ, SIG_IGN);
}

bool Interrupted() noexcept { return recorded.load() != 0; }

int InterruptExitStatus() noexcept { return 128 + recorded.load(); }

}  // namespace tavrelin::platform
