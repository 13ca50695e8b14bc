#include "caserun/output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <mutex>

#include "caserun/capture.h"
#include "support/interruption.h"
#include "support/retry.h"

namespace caserun {

namespace {

// One lock for both streams: when they share a terminal, a line of one must not split the other.
std::mutex console_mutex;
// Per stream, the errno of its first failed write; guarded by console_mutex.
std::array<int, 2> console_errors{};

int descriptor(Console target) {
  return target == Console::standard_output ? STDOUT_FILENO : STDERR_FILENO;
}

// 0 when every byte went out, else the errno that stopped it.
int write_whole(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written =
        support::retry_on_eintr([&] { return ::write(fd, text.data(), text.size()); });
    if (written >= 0) {
      text.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (errno != EAGAIN) return errno;
    // Non-blocking and full: whoever reads it will make room.
    pollfd room{fd, POLLOUT, 0};
    if (support::retry_on_eintr([&] { return ::poll(&room, 1, -1); }) == -1) return errno;
  }
  return 0;
}

}  // namespace

void write_console(Console target, std::string_view text) {
  // An interrupted run dies without a word, as the cases that end meanwhile end only for it.
  if (support::interruption::interrupted()) return;
  const std::scoped_lock lock(console_mutex);
  int& error = console_errors[target == Console::standard_output ? 0 : 1];
  if (error != 0) return;
  // What went through std::cout or std::cerr outside a case comes first, as it was written first.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  error = write_whole(descriptor(target), text);
}

int console_error(Console target) {
  const std::scoped_lock lock(console_mutex);
  return console_errors[target == Console::standard_output ? 0 : 1];
}

void hold_standard_streams() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is `fd` itself, the lower ones being open by now.
    const int held = ::open("/dev/null", O_RDONLY);
    if (held != -1 && held != fd) ::close(held);
  }
}

std::ostream& out() {
  std::ostream* stream = case_stream(Stream::out);
  return stream != nullptr ? *stream : std::cout;
}

std::ostream& err() {
  std::ostream* stream = case_stream(Stream::err);
  return stream != nullptr ? *stream : std::cerr;
}

}  // namespace caserun
