// The last bound on a run's time. Each wait of a run has a limit of its own, but a call can still
// block where none reaches: a FIFO opened by name, a lock SQLite retries on its own, a journal it
// must roll back before anything else. murl is safe to kill at any instant, so a run that reaches
// its hard deadline ends itself there, whatever call it is in: one diagnostic naming the step it
// was at, and nothing more written.
#pragma once

#include <chrono>

namespace murl::backstop {

// From now on, once `after` has passed the process writes "murl <command>: ..." on standard error
// and exits with `exit_status`. `command` must live as long as the process (a string literal).
void arm(const char* command, std::chrono::milliseconds after, int exit_status);

// Stops the timer: the run has done its work, and its own exit status stands.
void disarm();

// Names the step the run is at, for that diagnostic ("waiting for the home lock"): a string
// literal, since the signal handler reads it.
void at(const char* step);

}  // namespace murl::backstop
