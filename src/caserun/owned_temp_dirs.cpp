/*
 * Names temporary directories after the process that makes them, and removes those whose process
 * has ended. The name carries the pid namespace, the pid and the process's start time; a later run
 * reads them back from the name and compares them with what /proc says now. Both sides must be
 * given the same prefix, and owner_text() and owner_of() must agree on the layout.
 */
#include "caserun/owned_temp_dirs.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <optional>
#include <system_error>

#include "caserun/output.h"
#include "caserun/remove_tree.h"
#include "caserun/temp_dir.h"
#include "support/whole_file.h"

namespace caserun {
namespace {

// A pid alone does not identify a process: it means something only within its namespace, and is
// given out again after the process ends. The start time tells such successors apart.
struct Owner {
  unsigned long long pid_namespace = 0;
  unsigned long long pid = 0;
  unsigned long long start_time = 0;  // in clock ticks after boot, as /proc/PID/stat gives it
};

// The whole text must be digits; a sign, a trailing character or an overflow gives nothing.
std::optional<unsigned long long> number_of(std::string_view text) {
  unsigned long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<unsigned long long> pid_namespace() {
  struct stat status {};
  if (::stat("/proc/self/ns/pid", &status) != 0) return std::nullopt;
  // The inode number of the namespace's file identifies the namespace.
  return status.st_ino;
}

// Field 22 of /proc/PID/stat, counted after the name in parentheses, which may hold anything.
std::optional<unsigned long long> start_time(unsigned long long pid) {
  const auto stat = support::read_small_file("/proc/" + std::to_string(pid) + "/stat", 4096);
  if (!stat || !*stat) return std::nullopt;
  const std::string_view text = **stat;
  // Searched from the end because the name may itself contain ")": in "42 (a) b) S 1" the last one
  // closes it.
  std::size_t at = text.rfind(')');
  if (at == std::string_view::npos) return std::nullopt;
  // Field 3 (the state) follows the space after the name; each field more, one space more.
  for (int field = 3; field <= 22; ++field) {
    at = text.find(' ', at + 1);
    if (at == std::string_view::npos) return std::nullopt;
  }
  const std::string_view rest = text.substr(at + 1);
  return number_of(rest.substr(0, rest.find(' ')));
}

std::string owner_text(const Owner& owner) {
  return std::to_string(owner.pid_namespace) + "." + std::to_string(owner.pid) + "." +
         std::to_string(owner.start_time);
}

// "NS.PID.START-XXXXXX" after the prefix.
std::optional<Owner> owner_of(std::string_view rest) {
  // For "7.42.900-abcdef" the dash is at 8 with six characters after it, and the dots at 1 and 4
  // give namespace 7, pid 42 and start 900. With a shorter prefix than the name was made with, the
  // rest may be "x-7.42.900-abcdef", refused because 15 characters follow its first dash.
  const auto dash = rest.find('-');
  if (dash == std::string_view::npos || rest.size() - dash - 1 != 6) return std::nullopt;
  const std::string_view owner = rest.substr(0, dash);
  const auto first = owner.find('.');
  const auto second = owner.find('.', first == std::string_view::npos ? first : first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto ns = number_of(owner.substr(0, first));
  const auto pid = number_of(owner.substr(first + 1, second - first - 1));
  const auto start = number_of(owner.substr(second + 1));
  if (!ns || !pid || !start) return std::nullopt;
  return Owner{.pid_namespace = *ns, .pid = *pid, .start_time = *start};
}

bool still_runs(const Owner& owner) {
  // Another process that has since taken the pid is not the owner.
  const auto start = start_time(owner.pid);
  // An ended process has no /proc entry, hence no start time, and counts as not running.
  return start && *start == owner.start_time;
}

}  // namespace

std::string owned_prefix(std::string_view prefix) {
  const auto pid = static_cast<unsigned long long>(::getpid());
  const Owner self{.pid_namespace = pid_namespace().value_or(0),
                   .pid = pid,
                   .start_time = start_time(pid).value_or(0)};
  return std::string(prefix) + owner_text(self) + "-";
}

void remove_ones_left_by_ended_runs(std::string_view prefix) {
  const auto own_namespace = pid_namespace();
  // Without its own namespace a run cannot tell which pids it may look up, so it removes nothing.
  if (!own_namespace) return;
  std::error_code error;
  std::filesystem::directory_iterator entries(temporary_files_directory(), error);
  // An error opening or reading the directory ends the scan quietly; the cleaning is not needed
  // for the run to go on.
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const std::filesystem::path& path = entries->path();
    const std::string name = path.filename().string();
    if (!name.starts_with(prefix)) continue;
    const auto owner = owner_of(std::string_view(name).substr(prefix.size()));
    // The namespace is compared before the pid is looked up, as a pid from another one would name
    // an unrelated process here.
    if (!owner || owner->pid_namespace != *own_namespace || still_runs(*owner)) continue;
    struct stat status {};
    // lstat does not follow a symbolic link, so a link with a fitting name is passed over, as are
    // other users' directories.
    if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::geteuid()) {
      continue;
    }
    // A failed removal is reported, and the scan goes on to the next entry.
    if (const std::error_code removal = remove_tree(path)) {
      write_console(Console::standard_error, "cannot remove the temporary directory " +
                                                 path.string() + ": " + removal.message() + "\n");
    }
  }
}

}  // namespace caserun
