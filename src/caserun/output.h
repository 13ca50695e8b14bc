// What a case writes goes through out() and err(): captured per case and shown only when the
// case fails, or passed straight to the process's streams under --nocapture.
#pragma once

#include <ostream>

namespace caserun {

std::ostream& out();
std::ostream& err();

}  // namespace caserun
