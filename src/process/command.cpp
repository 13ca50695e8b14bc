#include "process/command.h"

#include <csignal>
#include <mutex>

#include "process/child.h"
#include "process/environment.h"
#include "process/exchange.h"
#include "process/stray_processes.h"
#include "process/subreaper.h"
#include "support/interruption.h"

namespace process {
namespace {

// Held for a whole run in a child subreaper: what is orphaned to this process meanwhile can then
// only be that run's, however it left the child's process group and whatever it holds.
std::mutex& subreaper_runs() {
  static std::mutex lock;
  return lock;
}

// Ends what the child, now reaped, left running (leftovers.h). Its group is empty, and in a child
// subreaper this process has no child but what it had before the run, unless the child left
// processes behind: these looks are the only cost on the common path.
support::Result<std::vector<EndedProcess>> end_what_is_left(
    pid_t group, const std::optional<Bystanders>& bystanders) {
  if (!group_has_members(group) && !(bystanders && has_children_besides(*bystanders))) {
    return std::vector<EndedProcess>{};
  }
  return end_leftovers(group, bystanders ? &*bystanders : nullptr);
}

// Ends the child and what it left on a way out of run() that skips the ordinary ending: an
// exception, as when memory runs short. A destructor throws nothing: a failure here is dropped.
class EndingGuard {
 public:
  EndingGuard(Child& child, const std::optional<Bystanders>& bystanders)
      : child_(child), bystanders_(bystanders) {}
  EndingGuard(const EndingGuard&) = delete;
  EndingGuard& operator=(const EndingGuard&) = delete;
  ~EndingGuard() {
    if (dismissed_) return;
    (void)child_.kill_group();
    (void)child_.send_signal(SIGKILL);
    if (!child_.waited()) (void)child_.wait();
    try {
      (void)end_leftovers(child_.group(), bystanders_ ? &*bystanders_ : nullptr);
    } catch (...) {  // NOLINT(bugprone-empty-catch): nothing more can be done from here
    }
  }

  // The ordinary ending has been done.
  void dismiss() { dismissed_ = true; }

 private:
  Child& child_;
  const std::optional<Bystanders>& bystanders_;
  bool dismissed_ = false;
};

}  // namespace

Command& Command::arg(std::string argument) {
  arguments_.push_back(std::move(argument));
  return *this;
}

Command& Command::env(std::string name, std::string value) {
  env_changes_.emplace_back(std::move(name), std::move(value));
  return *this;
}

Command& Command::env_remove(std::string name) {
  env_changes_.emplace_back(std::move(name), std::nullopt);
  return *this;
}

Command& Command::payload(std::string bytes) {
  payload_ = std::move(bytes);
  return *this;
}

Command& Command::deadline(std::chrono::milliseconds limit) {
  deadline_ = limit;
  return *this;
}

Command& Command::keep_at_most(std::size_t bytes) {
  kept_bytes_ = bytes;
  return *this;
}

Command& Command::seek(std::string text) {
  sought_ = std::move(text);
  return *this;
}

support::Result<RunOutput> Command::run() const {
  const bool subreaper = is_child_subreaper();
  std::unique_lock one_at_a_time(subreaper_runs(), std::defer_lock);
  // In a child subreaper, what is below it before the run is not the run's to end.
  std::optional<Bystanders> bystanders;
  if (subreaper) {
    one_at_a_time.lock();
    bystanders = Bystanders::below_this_process();
  }
  const auto environment = apply_changes(current_environment(), env_changes_);
  support::interruption::Hold held = support::interruption::hold();
  if (support::interruption::interrupted()) {
    return support::Error{"spawn " + program_ + ": the process is being interrupted"};
  }
  auto started = Child::spawn(program_, arguments_, environment);
  if (!started) return support::Error{"spawn " + program_ + ": " + started.message()};
  Child& child = *started;
  EndingGuard ending(child, bystanders);
  std::optional<Exchange::Clock::time_point> deadline;
  if (deadline_) deadline = Exchange::Clock::now() + *deadline_;
  // Should a signal end this process during the run, the child's group and what it left go first.
  const support::interruption::Undo undo(
      support::interruption::Stage::processes,
      [group = child.group(), bystanders] {
        ::kill(-group, SIGKILL);
        (void)end_leftovers(group, bystanders ? &*bystanders : nullptr);
      },
      held);
  held.unlock();

  auto exchange = Exchange::start(child, payload_, kept_bytes_, sought_);
  if (!exchange) return support::Error{"run " + program_ + ": " + exchange.message()};
  const auto finished = exchange->serve(deadline);
  if ((!finished || !*finished) && !exchange->child_exited()) {
    // Signals go while the child, not yet waited for, still holds its number. In a child
    // subreaper what it started comes here once it is gone, to be found running and named.
    (void)(subreaper ? child.send_signal(SIGKILL) : child.kill_group());
  }
  const auto status = child.wait();
  if (!status) return support::Error{"wait for " + program_ + ": " + status.message()};
  auto left_running = end_what_is_left(child.group(), bystanders);
  ending.dismiss();
  if (!finished) return support::Error{"run " + program_ + ": " + finished.message()};
  if (!left_running) {
    return support::Error{"end what " + program_ + " left behind: " + left_running.message()};
  }

  std::optional<Overrun> overrun;
  if (!*finished) {
    overrun = Overrun{exchange->child_exited(), exchange->output_open(), exchange->error_open()};
  }
  exchange->take_rest();
  return RunOutput{*status,
                   exchange->take_output(),
                   exchange->take_error(),
                   overrun,
                   std::move(*left_running),
                   exchange->output_left_out(),
                   exchange->error_left_out()};
}

}  // namespace process
