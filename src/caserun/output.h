// Where text goes: out() and err() for what a case writes, and the process's console, which the
// runner and its reporters share between threads.
#pragma once

#include <ostream>
#include <string_view>

namespace caserun {

// The process's standard output and standard error as the runner shares them between threads:
// every write goes out whole and flushed, so lines from different threads never mix.
enum class Console { standard_output, standard_error };

// Writes all of `text`, resuming after short writes and signals, and waiting for room when the
// descriptor is non-blocking and full (EAGAIN). Any other error (no space, a reader that has
// gone, a closed descriptor) is kept as the stream's first error, and nothing more is written to
// that stream. Once the process is being interrupted (support/interruption.h), nothing is written.
void write_console(Console target, std::string_view text);

// The errno of the first write to `target` that failed, or 0.
int console_error(Console target);

// Makes sure descriptors 0, 1 and 2 are open, so that no file or pipe opened later takes the
// number of a closed standard stream and gets the report written into it. A closed one is
// filled with /dev/null opened for reading only: writing to it then fails with EBADF, as writing
// to the closed stream would have.
void hold_standard_streams();

// What a case writes goes through out() and err(). On the thread of a running case both write
// into that case's capture, one buffer for both so that their texts stay in order, and the runner
// shows it only when the case fails; under --nocapture they go to the process's standard output
// and standard error a whole line at a time. Anywhere else (outside a case, or on a thread the
// case started) they are std::cout and std::cerr.
std::ostream& out();
std::ostream& err();

}  // namespace caserun
