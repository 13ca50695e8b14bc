// Making this process a child subreaper, so that what its children leave behind can be ended.
#pragma once

#include "support/result.h"

namespace process {

// From now on, a process orphaned anywhere below this one (its parent ended, or it left its
// process group and session with setsid and a double fork) is re-parented to this process instead
// of to init, so that a run can find, end and reap what its child left behind (see leftovers.h).
// Every such process must then be reaped here: a run reaps those it ends. From then on runs are
// one at a time (command.h), and this process must start children through Command::run alone:
// every other child of it is taken for what a run left. The error is the system's reason.
support::Status become_child_subreaper();

// Whether this process is a child subreaper.
bool is_child_subreaper();

}  // namespace process
