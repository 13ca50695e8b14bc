// Ending what a child left behind when its run is over.
//
// In a child subreaper (subreaper.h) runs are one at a time (see command.h), so every process
// orphaned to this one while a run is going is that run's: it can only descend from the run's
// child. There everything the child left is found, whether or not it stayed in the child's
// process group or holds one of the run's pipes (setsid, a double fork, streams on /dev/null):
// this process's children, and theirs, through /proc/<pid>/task/<tid>/children, again and again
// until nothing new appears. Elsewhere orphans go to init, and only the process group is ended.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/result.h"

namespace process {

// A process that a run found still running after its child and ended.
struct EndedProcess {
  pid_t pid = 0;
  std::string name;  // its command name (/proc/<pid>/comm) when it was found, as the system has it

  friend bool operator==(const EndedProcess&, const EndedProcess&) = default;
};

// Whether any process, running or not yet reaped, is still in process group `group`.
bool group_has_members(pid_t group);

// Whether this process has any child, running or not yet reaped. Reads /proc/self/task/*/children.
bool has_children();

// Sends SIGKILL to every process of `group` and, when `below_too`, to every process below this
// one, and reaps this process's children, until none is left. Gives the processes it found
// running and killed, in increasing order of their numbers; those that had already ended are only
// reaped. The error names what was still running a few seconds after SIGKILL.
//
// `below_too` is for a child subreaper whose runs are one at a time, once the run's child has
// been reaped: everything below this process is then what that child left.
support::Result<std::vector<EndedProcess>> end_leftovers(pid_t group, bool below_too);

}  // namespace process
