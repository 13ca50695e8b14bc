// When a case's own work starts. By default when the runner calls the case; a case that first
// waits for a lock the cases share says when it starts waiting and when it holds the lock, so that
// its time in every report, and the notice of a case that runs long, count its work and not its
// wait.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace caserun {

// The case on the calling thread waits for its turn: until own_work_starts, it is not named as
// running long. Outside a case, or once its own work has started, it does nothing.
void own_work_waits();

// The case on the calling thread starts its own work now. Only the first call of a case counts
// (a case that takes the lock twice has worked since it first held it); outside a case it does
// nothing.
void own_work_starts();

// The clock of the case running on the calling thread, for the runner.
class CaseClock {
 public:
  using Clock = std::chrono::steady_clock;
  // When the case's own work started; none while it waits for its turn.
  using Changed = std::function<void(std::optional<Clock::time_point>)>;

  // Starts now and stands for the calling thread's case until destroyed. `changed` is told when
  // the case starts to wait, and when its own work starts.
  explicit CaseClock(Changed changed);
  CaseClock(const CaseClock&) = delete;
  CaseClock& operator=(const CaseClock&) = delete;
  ~CaseClock();

  // Seconds from the start of the case's own work until now.
  double seconds() const;

 private:
  friend void own_work_waits();
  friend void own_work_starts();

  Clock::time_point start_;
  bool restarted_once_ = false;
  Changed changed_;
  CaseClock* outer_;
};

}  // namespace caserun
