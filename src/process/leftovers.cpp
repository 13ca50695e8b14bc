#include "process/leftovers.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/retry.h"

namespace process {
namespace {

namespace fs = std::filesystem;

// Killed processes die within moments; this bounds a wait for one stuck in the kernel.
constexpr auto kEndingLimit = std::chrono::seconds(5);
constexpr auto kDyingPause = std::chrono::milliseconds(1);

// A process number, or a pipe's inode number, which may be past what a pid_t holds.
template <typename Number>
std::optional<Number> parse_number(std::string_view text) {
  Number number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// A child may be re-parented to any thread of this process, so every thread's list is read.
std::vector<pid_t> children_of_this_process() {
  std::vector<pid_t> children;
  std::error_code error;
  for (fs::directory_iterator task("/proc/self/task", error), end; !error && task != end;
       task.increment(error)) {
    std::ifstream list(task->path() / "children");
    for (std::string number; list >> number;) {
      if (const auto pid = parse_number<pid_t>(number)) children.push_back(*pid);
    }
  }
  return children;
}

// From /proc/<pid>/stat, which a process not yet reaped still has: "pid (name) state ppid pgrp".
std::optional<pid_t> process_group_of(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(file, stat)) return std::nullopt;
  // The name may hold spaces and parentheses; the last ')' ends it.
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(name_end + 1));
  std::string state;
  pid_t parent = 0;
  pid_t group = 0;
  if (!(fields >> state >> parent >> group)) return std::nullopt;
  return group;
}

// A descriptor on a pipe reads as the link "pipe:[<inode>]".
bool holds_any(pid_t pid, std::span<const ino_t> pipes) {
  std::error_code error;
  for (fs::directory_iterator fd("/proc/" + std::to_string(pid) + "/fd", error), end;
       !error && fd != end; fd.increment(error)) {
    std::error_code link_error;
    const std::string target = fs::read_symlink(fd->path(), link_error).native();
    constexpr std::string_view kPrefix = "pipe:[";
    if (link_error || !target.starts_with(kPrefix) || !target.ends_with(']')) continue;
    const auto inode = parse_number<ino_t>(
        std::string_view(target).substr(kPrefix.size(), target.size() - kPrefix.size() - 1));
    if (inode && std::ranges::find(pipes, *inode) != pipes.end()) return true;
  }
  return false;
}

}  // namespace

bool group_has_members(pid_t group) { return ::kill(-group, 0) == 0 || errno != ESRCH; }

support::Status end_leftovers(pid_t group, std::span<const ino_t> pipes) {
  std::vector<pid_t> groups{group};
  const auto give_up = std::chrono::steady_clock::now() + kEndingLimit;
  for (;;) {
    for (const pid_t each : groups) ::kill(-each, SIGKILL);
    bool reaped = false;
    for (const pid_t child : children_of_this_process()) {
      const std::optional<pid_t> child_group = process_group_of(child);
      if (!child_group) continue;
      const bool known_group = std::ranges::find(groups, *child_group) != groups.end();
      if (!known_group && !holds_any(child, pipes)) continue;
      // What it started may have stayed in its group.
      if (!known_group) {
        groups.push_back(*child_group);
        ::kill(-*child_group, SIGKILL);
      }
      ::kill(child, SIGKILL);
      support::retry_on_eintr([&] { return ::waitpid(child, nullptr, 0); });
      reaped = true;
    }
    if (reaped) continue;
    // Members whose parents are still dying come to this process once those have died.
    if (std::ranges::none_of(groups, group_has_members)) return {};
    if (std::chrono::steady_clock::now() >= give_up) {
      return support::Error{"process group " + std::to_string(group) + " still has members " +
                            std::to_string(kEndingLimit.count()) + " s after SIGKILL"};
    }
    std::this_thread::sleep_for(kDyingPause);
  }
}

}  // namespace process
