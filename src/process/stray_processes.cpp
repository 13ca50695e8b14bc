#include "process/stray_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <iterator>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/system_error.h"
#include "support/unique_fd.h"
#include "support/whole_file.h"

namespace process {
namespace {

// Killed processes die within moments; this bounds a wait for one stuck in the kernel.
constexpr auto kEndingLimit = std::chrono::seconds(5);
constexpr auto kDyingPause = std::chrono::milliseconds(1);
// Far more than a stat, comm or children file of /proc holds; a children list of 100,000
// processes included.
constexpr std::size_t kProcFileLimit = std::size_t{1} << 20;

std::optional<pid_t> parse_pid(std::string_view text) {
  pid_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || number <= 0) return std::nullopt;
  return number;
}

// Owns what opendir gives. Unlike std::filesystem's iterators, whose non-throwing constructors
// end the process when memory runs short, it reports that as a failure to list.
struct Directory {
  explicit Directory(const std::string& path) : stream(::opendir(path.c_str())) {}
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory() {
    if (stream != nullptr) ::closedir(stream);
  }
  DIR* stream;
};

// The numbers that name entries of the directory at `path`: processes in /proc, threads in
// /proc/<pid>/task.
std::vector<pid_t> numbered_entries(const std::string& path) {
  std::vector<pid_t> numbers;
  const Directory directory(path);
  if (directory.stream == nullptr) return numbers;
  while (const dirent* entry = ::readdir(directory.stream)) {
    if (const auto number = parse_pid(entry->d_name)) numbers.push_back(*number);
  }
  return numbers;
}

std::string proc_entry(pid_t pid) { return "/proc/" + std::to_string(pid); }

// A small file of /proc whole: none when it cannot be read.
std::optional<std::string> read_proc_file(const std::string& path) {
  const support::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return std::nullopt;
  std::string content;
  if (support::read_to_end(file.get(), kProcFileLimit, content) != support::ReadEnd::at_end) {
    return std::nullopt;
  }
  return content;
}

// A process's children are listed per thread: one may have been started, or re-parented, to any
// of its threads.
std::vector<pid_t> children_of(const std::string& process) {
  std::vector<pid_t> children;
  for (const pid_t thread : numbered_entries(process + "/task")) {
    const auto list = read_proc_file(process + "/task/" + std::to_string(thread) + "/children");
    if (!list) continue;
    std::string_view rest = *list;
    while (!rest.empty()) {
      const std::size_t end = rest.find(' ');
      if (const auto pid = parse_pid(rest.substr(0, end))) children.push_back(*pid);
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  return children;
}

// From /proc/<pid>/stat, which a process not yet reaped still has: "pid (name) state ppid pgrp
// session tty_nr tpgid flags minflt cminflt majflt cmajflt utime stime cutime cstime priority
// nice num_threads itrealvalue starttime ...".
struct Stat {
  char state = '?';  // 'Z' once it has ended, before it is reaped
  pid_t parent = 0;
  pid_t group = 0;
  unsigned flags = 0;
  std::uint64_t start = 0;  // clock ticks after boot

  // Its thread has ended or is ending. For a whole process, its first thread's: the others may
  // run on (ends_all_threads).
  bool ending() const {
    constexpr unsigned kExiting = 0x4;  // PF_EXITING, from the kernel's sched.h
    return state == 'Z' || state == 'X' || (flags & kExiting) != 0;
  }
};

// `path` is /proc/<pid>/stat or /proc/<pid>/task/<tid>/stat.
std::optional<Stat> stat_at(const std::string& path) {
  const std::optional<std::string> stat = read_proc_file(path);
  if (!stat) return std::nullopt;
  // The name may hold any byte, spaces, line feeds and parentheses included: the last ')' ends it.
  const std::size_t name_end = stat->rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(*stat).substr(name_end + 1);
  std::array<std::string_view, 20> fields{};  // state (the 3rd field) to starttime (the 22nd)
  for (std::string_view& field : fields) {
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    const std::size_t end = std::min(rest.find(' '), rest.size());
    field = rest.substr(0, end);
    rest.remove_prefix(end);
  }
  const auto number = [](std::string_view text, auto& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
  };
  Stat result;
  if (fields[0].size() != 1 || !number(fields[1], result.parent) ||
      !number(fields[2], result.group) || !number(fields[6], result.flags) ||
      !number(fields[19], result.start)) {
    return std::nullopt;
  }
  result.state = fields[0].front();
  return result;
}

std::optional<Stat> stat_of(pid_t pid) { return stat_at(proc_entry(pid) + "/stat"); }

// Whether every thread of the process has ended or is ending: its first thread may have ended
// (pthread_exit in main) while another runs on, and the process with it.
bool ends_all_threads(pid_t pid, const Stat& stat) {
  if (!stat.ending()) return false;
  const std::string tasks = proc_entry(pid) + "/task/";
  for (const pid_t thread : numbered_entries(tasks)) {
    if (thread == pid) continue;
    const auto thread_stat = stat_at(tasks + std::to_string(thread) + "/stat");
    if (thread_stat && !thread_stat->ending()) return false;
  }
  return true;
}

// The command name, whole: it may hold a line feed, and the system ends it with one.
std::string name_of(pid_t pid) {
  std::string name = read_proc_file(proc_entry(pid) + "/comm").value_or("");
  if (name.ends_with('\n')) name.pop_back();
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
std::optional<Killed> kill_if(pid_t pid, IsLeft is_left, bool& refused) {
  support::UniqueFd handle(open_pidfd(pid));
  if (!handle.valid()) return std::nullopt;
  const std::optional<Stat> stat = stat_of(pid);
  if (!stat || ends_all_threads(pid, *stat) || !is_left(*stat)) return std::nullopt;
  std::string name = name_of(pid);
  if (send_through(handle, SIGKILL) != 0) {
    refused = refused || errno == EPERM;
    return std::nullopt;
  }
  return Killed{pid, std::move(handle), std::move(name)};
}

// The members of a process group, found by reading every process's stat: only where the group
// has members, which is rare.
std::vector<pid_t> members_of(pid_t group) {
  std::vector<pid_t> members;
  for (const pid_t pid : numbered_entries("/proc")) {
    if (const auto stat = stat_of(pid); stat && stat->group == group) members.push_back(pid);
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

// This process's children that are no bystanders.
std::vector<pid_t> own_children(const Bystanders* bystanders) {
  std::vector<pid_t> children = children_of("/proc/self");
  if (bystanders != nullptr) {
    std::erase_if(children, [&](pid_t child) { return bystanders->include(child); });
  }
  return children;
}

// One look for what is left, and SIGKILL to all of it.
class Sweep {
 public:
  Sweep(pid_t group, const Bystanders* below) : group_(group), below_(below) {}

  // Kills what is left now; gives this process's children among it, to be reaped.
  std::vector<pid_t> kill_what_is_left() {
    killed_any_ = false;
    refused_any_ = false;
    std::vector<pid_t> own;
    if (below_ != nullptr) {
      own = own_children(below_);
      std::vector<Killed> level;
      level.reserve(own.size());
      // A child that is ending on its own may still have processes below it for a moment.
      for (const pid_t child : own) level.push_back(kill_own(child));
      kill_below(std::move(level));
    }
    if (group_has_members(group_)) {
      // Below this process, the group's members are among what was killed above.
      if (below_ == nullptr) {
        for (const pid_t member : members_of(group_)) {
          const auto killed = kill_if(
              member, [&](const Stat& stat) { return stat.group == group_; }, refused_any_);
          if (killed) record(*killed);
        }
      }
      if (::kill(-group_, SIGKILL) == 0) {
        killed_any_ = true;
      } else {
        refused_any_ = refused_any_ || errno == EPERM;
      }
    }
    return own;
  }

  // Whether nothing is left: no child of this process but bystanders (when below it counts) nor
  // member of the group.
  bool nothing_left() const {
    return (below_ == nullptr || own_children(below_).empty()) && !group_has_members(group_);
  }

  // Whether the last look found processes that the system refused to let this one kill, and none
  // it could: waiting longer ends nothing.
  bool only_refused_left() const { return refused_any_ && !killed_any_; }

  // What is still there, for the report that it could not be ended.
  std::string still_there() const {
    std::vector<EndedProcess> left;
    const auto add = [&](pid_t pid) {
      const auto stat = stat_of(pid);
      if (stat && !ends_all_threads(pid, *stat)) left.push_back({pid, name_of(pid)});
    };
    if (below_ != nullptr) {
      std::vector<pid_t> level = own_children(below_);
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
    if (!stat || ends_all_threads(child, *stat)) return own;
    std::string name = name_of(child);
    if (::kill(child, SIGKILL) != 0) {
      refused_any_ = refused_any_ || errno == EPERM;
      return own;
    }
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
          std::optional<Killed> killed = kill_if(
              child,
              [&](const Stat& stat) {
                if (stat.parent == parent.pid) return true;
                return stat.parent == self && !below_->include(child, stat.start);
              },
              refused_any_);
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
    killed_any_ = true;
    if (std::ranges::find(ended_, killed.pid, &EndedProcess::pid) != ended_.end()) return;
    ended_.push_back({killed.pid, killed.name});
  }

  pid_t group_;
  const Bystanders* below_;
  std::vector<EndedProcess> ended_;
  bool killed_any_ = false;   // in the last look
  bool refused_any_ = false;  // in the last look: a SIGKILL the system refused (EPERM)
};

// One round of looks and kills, and the reaping of what it killed: whether the next round may
// come at once, as reaping a process sends what it left here.
bool sweep_once(Sweep& sweep) {
  bool reaped = false;
  for (const pid_t child : sweep.kill_what_is_left()) {
    reaped = ::waitpid(child, nullptr, WNOHANG) == child || reaped;
  }
  return reaped;
}

}  // namespace

Bystanders Bystanders::below_this_process() {
  Bystanders bystanders;
  std::vector<pid_t> level = children_of("/proc/self");
  while (!level.empty()) {
    std::vector<pid_t> next;
    for (const pid_t pid : level) {
      const auto stat = stat_of(pid);
      if (!stat) continue;
      bystanders.processes_.emplace_back(pid, stat->start);
      const std::vector<pid_t> children = children_of(proc_entry(pid));
      next.insert(next.end(), children.begin(), children.end());
    }
    level = std::move(next);
  }
  return bystanders;
}

bool Bystanders::include(pid_t pid) const {
  if (processes_.empty()) return false;
  const auto stat = stat_of(pid);
  return stat && include(pid, stat->start);
}

bool Bystanders::include(pid_t pid, std::uint64_t start) const {
  return std::ranges::find(processes_, std::pair(pid, start)) != processes_.end();
}

bool group_has_members(pid_t group) { return ::kill(-group, 0) == 0 || errno != ESRCH; }

bool has_children_besides(const Bystanders& bystanders) {
  return !own_children(&bystanders).empty();
}

support::Result<std::vector<EndedProcess>> end_leftovers(pid_t group, const Bystanders* below) {
  Sweep sweep(group, below);
  const auto give_up = std::chrono::steady_clock::now() + kEndingLimit;
  bool short_of_memory = false;
  for (;;) {
    // Short of memory, a round is tried again until the limit: what holds it may be let go.
    try {
      short_of_memory = false;
      // What a reaped process left has come to this one by now: look again at once.
      if (sweep_once(sweep)) continue;
      if (sweep.nothing_left()) return sweep.take_ended();
      if (sweep.only_refused_left()) {
        return support::Error{"SIGKILL refused (" + support::describe_errno(EPERM) +
                              "): " + sweep.still_there()};
      }
    } catch (const std::bad_alloc&) {
      short_of_memory = true;
    }
    if (std::chrono::steady_clock::now() >= give_up) {
      if (short_of_memory) {
        return support::Error{"out of memory for " + std::to_string(kEndingLimit.count()) +
                              " s while ending what was left"};
      }
      return support::Error{"still running " + std::to_string(kEndingLimit.count()) +
                            " s after SIGKILL: " + sweep.still_there()};
    }
    std::this_thread::sleep_for(kDyingPause);
  }
}

}  // namespace process
