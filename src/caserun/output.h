// Where text goes: out() and err() for what a case writes, and the process's console, which the
// runner and its reporters share between threads.
#pragma once

#include <ostream>
#include <string_view>

namespace caserun {

// The process's standard output and standard error as the runner shares them between threads:
// every write goes out whole and flushed, so lines from different threads never mix.
enum class Console { standard_output, standard_error };

void write_console(Console target, std::string_view text);

// What a case writes goes through out() and err(). On the thread of a running case both write
// into that case's capture, one buffer for both so that their texts stay in order, and the runner
// shows it only when the case fails; under --nocapture they go to the process's standard output
// and standard error a whole line at a time. Anywhere else (outside a case, or on a thread the
// case started) they are std::cout and std::cerr.
std::ostream& out();
std::ostream& err();

}  // namespace caserun
