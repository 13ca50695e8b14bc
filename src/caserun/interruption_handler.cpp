#include "caserun/interruption_handler.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <system_error>

#include "support/interruption.h"
#include "support/retry.h"
#include "support/system_error.h"

namespace caserun {
namespace {

constexpr std::array kSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Those of kSignals that are not ignored: a run started with SIGHUP ignored (nohup) or SIGINT
// ignored (a background job of a script) is meant to go on through them.
sigset_t caught_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kSignals) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&set, signal);
  }
  return set;
}

// How long the threads running cases get to remove their own temporary directories once their
// tools have been ended; a case ends within moments of its tool.
constexpr auto kGrace = std::chrono::seconds(2);

[[noreturn]] void die_of(int signal) {
  support::interruption::undo_all(kGrace);
  ::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  // Not reached, unless the signal could not end the process: end it as the shell would show it.
  std::_Exit(128 + signal);
}

// Until `stop` turns readable, or a signal comes: then the process dies of it.
void wait_for_signal(int signals, int stop) {
  std::array<pollfd, 2> fds{{{signals, POLLIN, 0}, {stop, POLLIN, 0}}};
  for (;;) {
    if (support::retry_on_eintr([&] { return ::poll(fds.data(), fds.size(), -1); }) == -1) return;
    if (fds[1].revents != 0) return;
    signalfd_siginfo info{};
    const ssize_t count =
        support::retry_on_eintr([&] { return ::read(signals, &info, sizeof info); });
    if (count == sizeof info) die_of(static_cast<int>(info.ssi_signo));
  }
}

}  // namespace

support::Result<InterruptionHandler> InterruptionHandler::start() {
  const sigset_t caught = caught_signals();
  support::UniqueFd stop(::eventfd(0, EFD_CLOEXEC));
  if (!stop.valid()) return support::system_error("eventfd", errno);
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &caught, &previous);
  support::UniqueFd signals(::signalfd(-1, &caught, SFD_CLOEXEC));
  if (!signals.valid()) {
    const int error = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return support::system_error("signalfd", error);
  }
  try {
    std::thread waiter([signals = std::move(signals), stop_fd = stop.get()] {
      wait_for_signal(signals.get(), stop_fd);
    });
    return InterruptionHandler(std::move(stop), std::move(waiter), previous);
  } catch (const std::system_error& error) {
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return support::Error{support::describe_errno(error.code().value())};
  }
}

InterruptionHandler::~InterruptionHandler() {
  if (!waiter_.joinable()) return;
  const std::uint64_t one = 1;
  (void)support::retry_on_eintr([&] { return ::write(stop_.get(), &one, sizeof one); });
  waiter_.join();
  ::pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

}  // namespace caserun
