// The runner's answer to SIGINT (Ctrl-C), SIGTERM (a CI cancellation, CTest's TIMEOUT), SIGHUP
// (a closed terminal) and SIGQUIT (Ctrl-\): everything registered with support/interruption.h is
// undone (the tool's process groups and what they left, then the temporary directories and
// sandboxes, which the cases get two seconds to remove themselves once their tools are gone), then
// the process dies of the same signal, without another word on its outputs, so that whoever started
// it sees it killed by that signal (a shell's status 130 for SIGINT). A signal that was ignored
// when the process started stays ignored.
#pragma once

#include <signal.h>

#include <thread>

#include "support/result.h"
#include "support/unique_fd.h"

namespace caserun {

class InterruptionHandler {
 public:
  // Blocks the signals in the calling thread, which every thread started afterwards inherits, and
  // waits for them on a thread of its own. Call it before starting any other thread. The error
  // says why the thread could not start; the signals are then left as they were.
  static support::Result<InterruptionHandler> start();

  InterruptionHandler(InterruptionHandler&& other) noexcept = default;
  InterruptionHandler& operator=(InterruptionHandler&&) = delete;
  InterruptionHandler(const InterruptionHandler&) = delete;
  InterruptionHandler& operator=(const InterruptionHandler&) = delete;
  // Stops waiting, then unblocks the signals: one that came meanwhile ends the process as usual.
  ~InterruptionHandler();

 private:
  InterruptionHandler(support::UniqueFd stop, std::thread waiter, sigset_t previous_mask)
      : stop_(std::move(stop)), waiter_(std::move(waiter)), previous_mask_(previous_mask) {}

  support::UniqueFd stop_;  // an eventfd; written to end the wait
  std::thread waiter_;
  sigset_t previous_mask_;
};

}  // namespace caserun
