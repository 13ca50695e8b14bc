/*
 * Runs murl inside this process and captures its output, so that a fault can change the result
 * before it is passed on. run_real sends standard output and error to in-memory files while
 * murl::run works, then stores both texts and the exit code in the object. hand_on writes the
 * stored texts to the restored streams. Input given to replace_standard_input reaches murl only if
 * it is set before run_real.
 */
#include "selfcheck/faulty_run.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <system_error>

#include "murl/app.h"
#include "support/retry.h"
#include "support/unique_fd.h"
#include "support/write_all.h"

namespace selfcheck {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

[[noreturn]] void throw_system_error(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Points one standard stream at an anonymous file for the life of the object, then back.
class HeldStream {
 public:
  explicit HeldStream(int stream)
      : stream_(stream), saved_(::dup(stream)), file_(::memfd_create("held", MFD_CLOEXEC)) {
    if (!saved_.valid() || !file_.valid() || ::dup2(file_.get(), stream) < 0) {
      throw_system_error("hold a standard stream");
    }
  }
  HeldStream(const HeldStream&) = delete;
  HeldStream& operator=(const HeldStream&) = delete;
  ~HeldStream() { ::dup2(saved_.get(), stream_); }

  std::string contents() const {
    std::string bytes;
    char buffer[4096];
    for (off_t offset = 0;;) {
      // The descriptor shares its file offset with the redirected stream, so pread reads from the
      // start without moving the position where the stream writes next.
      const ssize_t got = support::retry_on_eintr(
          [&] { return ::pread(file_.get(), buffer, sizeof buffer, offset); });
      if (got < 0) throw_system_error("read a held stream");
      if (got == 0) return bytes;
      bytes.append(buffer, static_cast<std::size_t>(got));
      offset += got;
    }
  }

 private:
  int stream_;
  support::UniqueFd saved_;
  support::UniqueFd file_;
};

}  // namespace

FaultyRun::FaultyRun(std::span<char*> arguments)
    : arguments_(arguments),
      home_(environment("QOB_HOME")),
      current_version_(environment("QOB_OVERRIDE_PKG_VERSION")) {}

void FaultyRun::run_real() {
  const HeldStream held_output(STDOUT_FILENO);
  const HeldStream held_error(STDERR_FILENO);
  exit_code = murl::run(static_cast<int>(arguments_.size()), arguments_.data());
  // Whatever the streams still buffer belongs to this run.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // These assignments replace earlier text, so a fault must add its own after run_real. They
  // follow the flushes because bytes still buffered would be missing here and would reach the real
  // stream later.
  standard_output = held_output.contents();
  standard_error = held_error.contents();
}

void FaultyRun::hand_on() const {
  std::cout << standard_output << std::flush;
  std::cerr << standard_error << std::flush;
}

void FaultyRun::replace_standard_input(std::string_view bytes) {
  const support::UniqueFd file(::memfd_create("input", MFD_CLOEXEC));
  if (!file.valid()) throw_system_error("make standard input");
  if (!support::write_all(file.get(), bytes)) throw_system_error("write standard input");
  // Writing left the shared offset at the end; without the rewind murl would read end of file at
  // once. Descriptor 0 keeps the file alive after `file` closes.
  if (::lseek(file.get(), 0, SEEK_SET) < 0 || ::dup2(file.get(), STDIN_FILENO) < 0) {
    throw_system_error("replace standard input");
  }
}

std::string_view FaultyRun::subcommand() const {
  return arguments_.size() > 1 ? std::string_view(arguments_[1]) : std::string_view();
}

std::optional<std::string_view> FaultyRun::argument() const {
  if (arguments_.size() < 3) return std::nullopt;
  return arguments_[2];
}

}  // namespace selfcheck
