#include "platform/Interrupt.h"

#include <atomic>
#include <csignal>

namespace tavrelin::platform {
namespace {

std::atomic<int> recorded{0};
static_assert(std::atomic<int>::is_always_lock_free);

// A second of these ends the process the system's way.
constexpr int kRequests[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void Record(int signal) { recorded.store(signal); }

// Raised again by every write to the pipe, it never takes the place of a request made before.
void RecordClosedPipe(int signal) {
  int none = 0;
  recorded.compare_exchange_strong(none, signal);
}

}  // namespace

// A signal may reach any thread, so nothing may count on it interrupting the main thread's system
// call: every wait polls with a short timeout and looks at the flag (Io's waits on pipes and
// terminals).
void HandleInterrupts() {
  struct sigaction action {};
  action.sa_handler = Record;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;  // no SA_RESTART: a wait in progress returns at once
  for (const int s : kRequests) ::sigaction(s, &action, nullptr);
  // A reader that went away (standard output or error into `head`, say) asks the run to end as
  // the others do, but every later write to that pipe raises it again: it stays recorded, and the
  // write fails with EPIPE, which a message line ignores and a file's output reports.
  action.sa_handler = RecordClosedPipe;
  action.sa_flags = 0;
  ::sigaction(SIGPIPE, &action, nullptr);
  // Past a file size limit a write should fail with EFBIG, reported like any write error and with
  // the temporary output removed, rather than end the process.
  std::signal(SIGXFSZ, SIG_IGN);
}

bool Interrupted() noexcept { return recorded.load() != 0; }

int InterruptExitStatus() noexcept { return 128 + recorded.load(); }

}  // namespace tavrelin::platform
