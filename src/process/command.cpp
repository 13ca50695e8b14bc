#include "process/command.h"

#include <sys/stat.h>

#include <array>
#include <csignal>

#include "process/child.h"
#include "process/environment.h"
#include "process/exchange.h"
#include "process/leftovers.h"
#include "support/interruption.h"

namespace process {
namespace {

// What identifies the run's pipes in whatever process still holds one of them.
std::array<ino_t, 3> pipe_inodes(const Child& child) {
  std::array<ino_t, 3> inodes{};
  const ChildStreams& streams = child.streams();
  const std::array fds = {streams.input.get(), streams.output.get(), streams.error.get()};
  for (std::size_t i = 0; i < fds.size(); ++i) {
    struct stat status {};
    if (::fstat(fds[i], &status) == 0) inodes[i] = status.st_ino;
  }
  return inodes;
}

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

support::Result<RunOutput> Command::run() const {
  const auto environment = apply_changes(current_environment(), env_changes_);
  support::interruption::Hold held = support::interruption::hold();
  if (support::interruption::interrupted()) {
    return support::Error{"spawn " + program_ + ": the process is being interrupted"};
  }
  auto started = Child::spawn(program_, arguments_, environment);
  if (!started) return support::Error{"spawn " + program_ + ": " + started.error()};
  Child& child = *started;
  std::optional<Exchange::Clock::time_point> deadline;
  if (deadline_) deadline = Exchange::Clock::now() + *deadline_;
  const auto pipes = pipe_inodes(child);
  // Should a signal end this process during the run, the child's group and what it left go first.
  const support::interruption::Undo undo(
      support::interruption::Stage::processes,
      [group = child.group(), pipes] {
        ::kill(-group, SIGKILL);
        (void)end_leftovers(group, pipes);
      },
      held);
  held.unlock();

  auto exchange = Exchange::start(child, payload_, kept_bytes_);
  if (!exchange) {
    (void)child.kill_group();
    return support::Error{"run " + program_ + ": " + exchange.error()};
  }
  const auto finished = exchange->serve(deadline);
  if (!finished || !*finished) {
    // The group is killed while the child, not yet waited for, still holds its number.
    if (!exchange->child_exited()) (void)child.kill_group();
  }
  const auto status = child.wait();
  if (!status) return support::Error{"wait for " + program_ + ": " + status.error()};
  if (!finished) return support::Error{"run " + program_ + ": " + finished.error()};

  std::optional<Overrun> overrun;
  if (!*finished) {
    overrun = Overrun{exchange->child_exited(), exchange->output_open(), exchange->error_open()};
  }
  // Once the child is reaped, its group is empty unless it left processes behind; this is the
  // only cost on the common path.
  if (overrun || group_has_members(child.group())) {
    if (const auto ended = end_leftovers(child.group(), pipes); !ended) {
      return support::Error{"end what " + program_ + " left behind: " + ended.error()};
    }
  }
  exchange->take_rest();
  return RunOutput{*status, exchange->take_output(),     exchange->take_error(),
                   overrun, exchange->output_left_out(), exchange->error_left_out()};
}

}  // namespace process
