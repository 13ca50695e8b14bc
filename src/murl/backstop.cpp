#include "murl/backstop.h"

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>

#include "murl/standard_error.h"

namespace murl::backstop {
namespace {

const char* g_command = "";
int g_exit_status = 0;
// Lock-free, so that the handler reads it safely whatever the run was doing.
std::atomic<const char*> g_step{"starting"};
static_assert(std::atomic<const char*>::is_always_lock_free);

// How long the diagnostic may take before the run ends without it.
constexpr suseconds_t kLineBudgetMicros = 50000;

// Set once the handler has started: a second SIGALRM, from the timer the handler sets, ends the
// run at once, whatever the first was doing.
volatile std::sig_atomic_t g_ending = 0;

// Only calls that are safe in a signal handler: the run may be inside malloc or SQLite.
void end_run(int /*signal*/) {
  if (g_ending != 0) ::_exit(g_exit_status);
  g_ending = 1;
  // The line is asked for without waiting; should another writer fill the stream between that
  // question and the write, the write is cut short by this timer's signal.
  itimerval last{};
  last.it_value.tv_usec = kLineBudgetMicros;
  ::setitimer(ITIMER_REAL, &last, nullptr);
  char line[512];
  std::size_t size = 0;
  const auto append = [&](const char* text) {
    const std::size_t length = std::min(std::strlen(text), sizeof line - 1 - size);
    std::copy_n(text, length, line + size);
    size += length;
  };
  append("murl ");
  append(g_command);
  append(": the run reached its hard deadline while ");
  append(g_step.load());
  append("; it ends there and writes nothing more\n");
  line[size - 1] = '\n';  // whatever was cut, the diagnostic stays one line
  write_standard_error(line, size);
  ::_exit(g_exit_status);
}

}  // namespace

void arm(const char* command, std::chrono::milliseconds after, int exit_status) {
  g_command = command;
  g_exit_status = exit_status;
  struct sigaction action {};
  action.sa_handler = end_run;
  sigfillset(&action.sa_mask);
  sigdelset(&action.sa_mask, SIGALRM);
  // No SA_RESTART: a blocking call is left, not resumed, though the handler never returns anyway.
  // SA_NODEFER lets the handler's own timer interrupt it.
  action.sa_flags = SA_NODEFER;
  ::sigaction(SIGALRM, &action, nullptr);
  // A signal mask is inherited across exec: a host that blocked SIGALRM for a timer of its own
  // would otherwise turn the backstop off. Its disposition is set just above, whatever it was.
  sigset_t alarm{};
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  ::sigprocmask(SIG_UNBLOCK, &alarm, nullptr);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(after).count();
  itimerval timer{};
  timer.it_value.tv_sec = micros / 1000000;
  timer.it_value.tv_usec = micros % 1000000;
  ::setitimer(ITIMER_REAL, &timer, nullptr);
}

void disarm() {
  const itimerval off{};
  ::setitimer(ITIMER_REAL, &off, nullptr);
}

void at(const char* step) { g_step.store(step); }

}  // namespace murl::backstop
