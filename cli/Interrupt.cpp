#include "Interrupt.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace tavrelin::cli {
namespace {

std::atomic<int> recorded{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A signal may reach any thread, so nothing may count on it interrupting the main thread's
// system call: waits poll with a short timeout and look at the flag.
constexpr int kPollMilliseconds = 100;

void Record(int signal) { recorded.store(signal); }

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = Record;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;  // no SA_RESTART: a wait in progress returns at once
  for (const int s : kSignals) ::sigaction(s, &action, nullptr);
}

bool Interrupted() noexcept { return recorded.load() != 0; }

int InterruptExitStatus() noexcept { return 128 + recorded.load(); }

bool WaitReady(int fd, short events) {
  pollfd p{fd, events, 0};
  while (!Interrupted()) {
    const int n = ::poll(&p, 1, kPollMilliseconds);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
  errno = ECANCELED;
  return false;
}

}  // namespace tavrelin::cli
