// What a case writes goes through out() and err(). On the thread of a running case both write
// into that case's capture, one buffer for both so that their texts stay in order, and the runner
// shows it only when the case fails; under --nocapture they go to the process's standard output
// and standard error a whole line at a time. Anywhere else (outside a case, or on a thread the
// case started) they are std::cout and std::cerr.
#pragma once

#include <ostream>

namespace caserun {

std::ostream& out();
std::ostream& err();

}  // namespace caserun
