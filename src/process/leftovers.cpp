#include "process/leftovers.h"

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/unique_fd.h"

namespace process {
namespace {

namespace fs = std::filesystem;

// Killed processes die within moments; this bounds a wait for one stuck in the kernel.
constexpr auto kEndingLimit = std::chrono::seconds(5);
constexpr auto kDyingPause = std::chrono::milliseconds(1);

std::optional<pid_t> parse_pid(std::string_view text) {
  pid_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || number <= 0) return std::nullopt;
  return number;
}

// A process's children are listed per thread: one may have been started, or re-parented, to any
// of its threads.
std::vector<pid_t> children_of(const fs::path& process) {
  std::vector<pid_t> children;
  std::error_code error;
  for (fs::directory_iterator task(process / "task", error), end; !error && task != end;
       task.increment(error)) {
    std::ifstream list(task->path() / "children");
    for (std::string number; list >> number;) {
      if (const auto pid = parse_pid(number)) children.push_back(*pid);
    }
  }
  return children;
}

fs::path proc_entry(pid_t pid) { return fs::path("/proc") / std::to_string(pid); }

// From /proc/<pid>/stat, which a process not yet reaped still has: "pid (name) state ppid pgrp
// session tty_nr tpgid flags ...".
struct Stat {
  char state = '?';  // 'Z' once it has ended, before it is reaped
  pid_t parent = 0;
  pid_t group = 0;
  unsigned flags = 0;

  // Ending on its own already: a process that did is not said to have been killed.
  bool ending() const {
    constexpr unsigned kExiting = 0x4;  // PF_EXITING, from the kernel's sched.h
    return state == 'Z' || state == 'X' || (flags & kExiting) != 0;
  }
};

std::optional<Stat> stat_of(pid_t pid) {
  std::ifstream file(proc_entry(pid) / "stat");
  std::string stat;
  if (!std::getline(file, stat)) return std::nullopt;
  // The name may hold spaces and parentheses; the last ')' ends it.
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(name_end + 1));
  Stat result;
  pid_t session = 0;
  int terminal = 0;
  pid_t terminal_group = 0;
  if (!(fields >> result.state >> result.parent >> result.group >> session >> terminal >>
        terminal_group >> result.flags)) {
    return std::nullopt;
  }
  return result;
}

std::string name_of(pid_t pid) {
  std::ifstream file(proc_entry(pid) / "comm");
  std::string name;
  std::getline(file, name);
  return name;
}

// Through syscall(): this C library's header declares pidfd_open without C linkage.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int send_through(const support::UniqueFd& pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd.get(), signal, nullptr, 0));
}

// A process killed here, with what holds it for later looks at it.
struct Killed {
  pid_t pid = 0;
  support::UniqueFd handle;  // a pidfd; none for this process's own child, whose number is safe
  std::string name;
};

// Kills the running process `pid`, which is not this process's child, if it is what `is_left`
// says. Its number may have passed to another process since it was listed, but not while a
// descriptor holds the process and a signal through it still arrives: what /proc said in between
// was about that process.
template <typename IsLeft>
std::optional<Killed> kill_if(pid_t pid, IsLeft is_left) {
  support::UniqueFd handle(open_pidfd(pid));
  if (!handle.valid()) return std::nullopt;
  const std::optional<Stat> stat = stat_of(pid);
  if (!stat || stat->ending() || !is_left(*stat)) return std::nullopt;
  std::string name = name_of(pid);
  if (send_through(handle, SIGKILL) != 0) return std::nullopt;
  return Killed{pid, std::move(handle), std::move(name)};
}

// The members of a process group, found by reading every process's stat: only where the group
// has members, which is rare.
std::vector<pid_t> members_of(pid_t group) {
  std::vector<pid_t> members;
  std::error_code error;
  for (fs::directory_iterator entry("/proc", error), end; !error && entry != end;
       entry.increment(error)) {
    const auto pid = parse_pid(entry->path().filename().native());
    if (!pid) continue;
    if (const auto stat = stat_of(*pid); stat && stat->group == group) members.push_back(*pid);
  }
  return members;
}

std::string named(std::span<const EndedProcess> processes) {
  std::string text;
  for (const EndedProcess& process : processes) {
    if (!text.empty()) text += ", ";
    text += "process " + std::to_string(process.pid) + " (" + process.name + ")";
  }
  return text;
}

// One look for what is left, and SIGKILL to all of it.
class Sweep {
 public:
  Sweep(pid_t group, bool below_too) : group_(group), below_too_(below_too) {}

  // Kills what is left now; gives this process's children among it, to be reaped.
  std::vector<pid_t> kill_what_is_left() {
    std::vector<pid_t> own;
    if (below_too_) {
      own = children_of("/proc/self");
      std::vector<Killed> level;
      level.reserve(own.size());
      // A child that is ending on its own may still have processes below it for a moment.
      for (const pid_t child : own) level.push_back(kill_own(child));
      kill_below(std::move(level));
    }
    if (group_has_members(group_)) {
      // Below this process, the group's members are among what was killed above.
      if (!below_too_) {
        for (const pid_t member : members_of(group_)) {
          const auto killed =
              kill_if(member, [&](const Stat& stat) { return stat.group == group_; });
          if (killed) record(*killed);
        }
      }
      ::kill(-group_, SIGKILL);
    }
    return own;
  }

  // Whether nothing is left: no child of this process (when below it counts) nor member of the
  // group.
  bool nothing_left() const {
    return (!below_too_ || !has_children()) && !group_has_members(group_);
  }

  // What is still there, for the report that it could not be ended.
  std::string still_there() const {
    std::vector<EndedProcess> left;
    const auto add = [&](pid_t pid) {
      const auto stat = stat_of(pid);
      if (stat && stat->state != 'Z') left.push_back({pid, name_of(pid)});
    };
    if (below_too_) {
      std::vector<pid_t> level = children_of("/proc/self");
      while (!level.empty()) {
        std::vector<pid_t> next;
        for (const pid_t pid : level) {
          add(pid);
          const std::vector<pid_t> children = children_of(proc_entry(pid));
          next.insert(next.end(), children.begin(), children.end());
        }
        level = std::move(next);
      }
    }
    for (const pid_t member : members_of(group_)) add(member);
    std::ranges::sort(left, {}, &EndedProcess::pid);
    left.erase(std::unique(left.begin(), left.end(),
                           [](const EndedProcess& one, const EndedProcess& other) {
                             return one.pid == other.pid;
                           }),
               left.end());
    return named(left);
  }

  std::vector<EndedProcess> take_ended() {
    std::ranges::sort(ended_, {}, &EndedProcess::pid);
    return std::move(ended_);
  }

 private:
  // This process's own child keeps its number until it is reaped here, so kill(2) is safe. Gives
  // it to be looked below, killed or not.
  Killed kill_own(pid_t child) {
    Killed own{child, support::UniqueFd(), {}};
    const std::optional<Stat> stat = stat_of(child);
    if (!stat || stat->ending()) return own;
    std::string name = name_of(child);
    if (::kill(child, SIGKILL) != 0) return own;
    own.name = name;
    record(Killed{child, support::UniqueFd(), std::move(name)});
    return own;
  }

  // Everything below `level`, level by level, as it stands now. A process whose parent has died
  // in the meantime has come to this one; what is below a process killed here stays where it is,
  // since a dying process reaps nothing.
  void kill_below(std::vector<Killed> level) {
    const pid_t self = ::getpid();
    while (!level.empty()) {
      std::vector<Killed> next;
      for (const Killed& parent : level) {
        const std::vector<pid_t> children = children_of(proc_entry(parent.pid));
        // Read while the parent was still there: the list was its own.
        if (parent.handle.valid() && send_through(parent.handle, 0) != 0) continue;
        for (const pid_t child : children) {
          std::optional<Killed> killed = kill_if(child, [&](const Stat& stat) {
            return stat.parent == parent.pid || stat.parent == self;
          });
          // Only what was killed is known to be below: a number that has passed to another
          // process leads nowhere of ours.
          if (!killed) continue;
          record(*killed);
          next.push_back(std::move(*killed));
        }
      }
      level = std::move(next);
    }
  }

  void record(const Killed& killed) {
    if (std::ranges::find(ended_, killed.pid, &EndedProcess::pid) != ended_.end()) return;
    ended_.push_back({killed.pid, killed.name});
  }

  pid_t group_;
  bool below_too_;
  std::vector<EndedProcess> ended_;
};

}  // namespace

bool group_has_members(pid_t group) { return ::kill(-group, 0) == 0 || errno != ESRCH; }

bool has_children() { return !children_of("/proc/self").empty(); }

support::Result<std::vector<EndedProcess>> end_leftovers(pid_t group, bool below_too) {
  Sweep sweep(group, below_too);
  const auto give_up = std::chrono::steady_clock::now() + kEndingLimit;
  for (;;) {
    bool reaped = false;
    for (const pid_t child : sweep.kill_what_is_left()) {
      reaped = ::waitpid(child, nullptr, WNOHANG) == child || reaped;
    }
    // What a reaped process left has come to this one by now: look again at once.
    if (reaped) continue;
    if (sweep.nothing_left()) return sweep.take_ended();
    if (std::chrono::steady_clock::now() >= give_up) {
      return support::Error{"still running " + std::to_string(kEndingLimit.count()) +
                            " s after SIGKILL: " + sweep.still_there()};
    }
    std::this_thread::sleep_for(kDyingPause);
  }
}

}  // namespace process
