/*
 * Sets and queries the calling process's child-subreaper attribute through prctl; a failed query
 * counts as not being a subreaper.
 */
#include "process/subreaper.h"

#include <sys/prctl.h>

#include <cerrno>

#include "support/system_error.h"

namespace process {

support::Status become_child_subreaper() {
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    return support::system_error("become a child subreaper", errno);
  }
  return {};
}

bool is_child_subreaper() {
  int set = 0;
  return ::prctl(PR_GET_CHILD_SUBREAPER, &set) == 0 && set != 0;
}

}  // namespace process
