// The runner ignores SIGPIPE before its workers start, so a case that writes into a pipe nobody
// reads any more gets an error instead of ending the whole run.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "caserun/check.h"
#include "caserun/registry.h"

namespace {

class PipeEnds {
 public:
  PipeEnds() {
    if (pipe2(ends_.data(), O_CLOEXEC) != 0) ends_ = {-1, -1};
  }
  ~PipeEnds() {
    for (const int end : ends_) {
      if (end >= 0) close(end);
    }
  }
  PipeEnds(const PipeEnds&) = delete;
  PipeEnds& operator=(const PipeEnds&) = delete;

  bool open() const { return ends_[1] >= 0; }
  void close_reader() {
    close(ends_[0]);
    ends_[0] = -1;
  }
  int writer() const { return ends_[1]; }

 private:
  std::array<int, 2> ends_{};
};

}  // namespace

CASERUN_CASE("sigpipe::writing_to_a_pipe_without_reader_fails_with_epipe") {
  PipeEnds pipe;
  CHECK(pipe.open());
  pipe.close_reader();
  const ssize_t written = write(pipe.writer(), "x", 1);
  const int error = errno;
  CHECK(written == -1);
  CHECK_EQ(error, EPIPE, "errno after writing into the pipe");
}
