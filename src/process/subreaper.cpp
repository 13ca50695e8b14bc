#include "process/subreaper.h"

#include <sys/prctl.h>

#include <cerrno>
#include <system_error>

namespace process {

support::Status become_child_subreaper() {
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    return support::Error{"become a child subreaper: " + std::generic_category().message(errno)};
  }
  return {};
}

}  // namespace process
