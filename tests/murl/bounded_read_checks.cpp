// The bounded read that murl's files and payload go through: a read that does not wait never
// spins on a descriptor that has nothing yet.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "support/unique_fd.h"
#include "support/whole_file.h"

namespace {

CASERUN_CASE("bounded_read::without_a_wait_nothing_yet_is_a_failure") {
  int ends[2];
  CHECK(::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0);
  const support::UniqueFd read_end(ends[0]);
  const support::UniqueFd write_end(ends[1]);  // held open: the pipe has not ended
  std::string content;
  CHECK(support::read_to_end(read_end.get(), 16, content) == support::ReadEnd::failed);
  CHECK_EQ(errno, EAGAIN, "errno");
}

}  // namespace
