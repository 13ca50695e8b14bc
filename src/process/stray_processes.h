// Stray processes: ending what a child left behind when its run is over (its output that was not
// kept is another matter, left_out.h).
//
// In a child subreaper (subreaper.h) runs are one at a time (see command.h), so every process
// orphaned to this one while a run is going is that run's: it can only descend from the run's
// child. There everything the child left is found, whether or not it stayed in the child's
// process group or holds one of the run's pipes (setsid, a double fork, streams on /dev/null):
// this process's children, and theirs, through /proc/<pid>/task/<tid>/children, again and again
// until nothing new appears. Elsewhere orphans go to init, and only the process group is ended.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/result.h"

namespace process {

// A process that a run found still running after its child and ended.
struct EndedProcess {
  pid_t pid = 0;
  // Its command name (/proc/<pid>/comm) when it was found, as the system has it, a line feed in it
  // included.
  std::string name;

  friend bool operator==(const EndedProcess&, const EndedProcess&) = default;
};

// What was below this process, its children and theirs, when a run started: not the run's, so a
// sweep neither kills nor reaps any of it, nor looks below it. The process inherits such children
// from a shell that became it (`sleep 300 & exec suite`, or the `tee` of `exec > >(tee log)`).
// Each is known by its number and its start time, which no later process with that number shares.
class Bystanders {
 public:
  // Everything below this process now.
  static Bystanders below_this_process();

  // Whether the process now numbered `pid` is one of them; the second form for a process whose
  // start time (in /proc/<pid>/stat) is known.
  bool include(pid_t pid) const;
  bool include(pid_t pid, std::uint64_t start) const;

 private:
  std::vector<std::pair<pid_t, std::uint64_t>> processes_;  // number, start time
};

// Whether any process, running or not yet reaped, is still in process group `group`.
bool group_has_members(pid_t group);

// Whether this process has a child, running or not yet reaped, that is none of `bystanders`.
// Reads /proc/self/task/*/children.
bool has_children_besides(const Bystanders& bystanders);

// Sends SIGKILL to every process of `group` and, when `below` is given, to every process below
// this one but those bystanders, and reaps the children of this process among what it killed,
// until none is left. Gives the processes it found running and killed, in increasing order of
// their numbers; those that had already ended are only reaped. A process counts as running while
// any of its threads runs, its first thread ended or not. The error names what was still running
// a few seconds after SIGKILL, or says that memory ran short for that long; as soon as all that
// is left is what the system refuses to let this process kill (EPERM), it names that at once.
//
// `below` is for a child subreaper whose runs are one at a time, once the run's child has been
// reaped: everything below this process but what was there before the run is then what that
// child left.
support::Result<std::vector<EndedProcess>> end_leftovers(pid_t group, const Bystanders* below);

}  // namespace process
