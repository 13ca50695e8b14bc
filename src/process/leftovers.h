// Ending what a child left behind when its run is over: the processes still in its process group,
// and those that left the group (setsid, a double fork) but still hold one of the run's pipes.
// The latter can only be found once orphaned and re-parented to this process, which must be a
// child subreaper for that (see subreaper.h). A process that left the group and holds none of the
// pipes cannot be told apart from another run's, and is left alone.
#pragma once

#include <sys/types.h>

#include <span>

#include "support/result.h"

namespace process {

// Whether any process, running or not yet reaped, is still in process group `group`.
bool group_has_members(pid_t group);

// Sends SIGKILL to every process of `group` and to every child of this process that is in that
// group, holds one of the pipes whose inodes are `pipes`, or is in the group of one that does, and
// reaps those children, until no such group has a member left. Another run's processes are never
// touched: they are in other groups and hold other pipes. The error says what was still alive
// after a few seconds.
support::Status end_leftovers(pid_t group, std::span<const ino_t> pipes);

}  // namespace process
