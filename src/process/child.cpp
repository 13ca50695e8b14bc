#include "process/child.h"

#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <utility>
#include <vector>

#include "process/pipe.h"
#include "support/retry.h"
#include "support/system_error.h"

namespace process {
namespace {

// posix_spawn's configuration objects, destroyed on every way out once initialised.
template <typename T, int (*kInit)(T*), int (*kDestroy)(T*)>
class SpawnObject {
 public:
  SpawnObject() : init_error_(kInit(&value_)) {}
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;
  ~SpawnObject() {
    if (init_error_ == 0) kDestroy(&value_);
  }

  int init_error() const { return init_error_; }
  T* get() { return &value_; }

 private:
  T value_{};
  int init_error_;
};

using FileActions = SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                posix_spawn_file_actions_destroy>;
using Attributes = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// The pipes are made in stream order and descriptors are handed out lowest first, so even with
// 0, 1 or 2 closed here, no copy onto a standard stream overwrites a source still to be copied.
// Everything else is closed: a descriptor opened elsewhere in this process without close-on-exec
// must not hold a pipe of ours open in the child.
int redirect_streams(FileActions& actions, const Pipe& input, const Pipe& output,
                     const Pipe& error) {
  if (const int failure = actions.init_error(); failure != 0) return failure;
  const std::array<std::pair<int, int>, 3> copies{{{input.read_end.get(), STDIN_FILENO},
                                                   {output.write_end.get(), STDOUT_FILENO},
                                                   {error.write_end.get(), STDERR_FILENO}}};
  for (const auto& [from, to] : copies) {
    if (const int failure = posix_spawn_file_actions_adddup2(actions.get(), from, to);
        failure != 0) {
      return failure;
    }
  }
  return posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
}

// The caller ignores SIGPIPE and its threads may block signals; exec keeps both, so the child
// would otherwise start with them. Its own process group lets the child and everything it starts
// be ended together.
int prepare_attributes(Attributes& attributes) {
  if (const int failure = attributes.init_error(); failure != 0) return failure;
  sigset_t to_default;
  sigemptyset(&to_default);
  sigaddset(&to_default, SIGPIPE);
  sigset_t none_blocked;
  sigemptyset(&none_blocked);
  if (const int failure = posix_spawnattr_setsigdefault(attributes.get(), &to_default);
      failure != 0) {
    return failure;
  }
  if (const int failure = posix_spawnattr_setsigmask(attributes.get(), &none_blocked);
      failure != 0) {
    return failure;
  }
  if (const int failure = posix_spawnattr_setpgroup(attributes.get(), 0); failure != 0) {
    return failure;
  }
  return posix_spawnattr_setflags(
      attributes.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
}

// Through syscall(): this C library's header declares pidfd_open without C linkage.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// posix_spawn takes char* const[] for historical reasons; it never writes through them.
void append_pointers(std::vector<char*>& array, std::span<const std::string> strings) {
  for (const std::string& text : strings) array.push_back(const_cast<char*>(text.c_str()));
}

}  // namespace

support::Result<Child> Child::spawn(const std::string& program,
                                    std::span<const std::string> arguments,
                                    std::span<const std::string> environment) {
  auto input = make_pipe();
  if (!input) return input.error_value();
  auto output = make_pipe();
  if (!output) return output.error_value();
  auto error = make_pipe();
  if (!error) return error.error_value();

  FileActions actions;
  if (const int failure = redirect_streams(actions, *input, *output, *error); failure != 0) {
    return support::Error{support::describe_errno(failure)};
  }
  Attributes attributes;
  if (const int failure = prepare_attributes(attributes); failure != 0) {
    return support::Error{support::describe_errno(failure)};
  }

  std::vector<char*> argv;
  append_pointers(argv, std::span(&program, 1));
  append_pointers(argv, arguments);
  argv.push_back(nullptr);
  std::vector<char*> envp;
  append_pointers(envp, environment);
  envp.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawn reports its failure as its result; errno is left alone.
  if (const int failure = posix_spawnp(&pid, program.c_str(), actions.get(), attributes.get(),
                                       argv.data(), envp.data());
      failure != 0) {
    return support::Error{support::describe_errno(failure)};
  }
  // Only this process reaps the child, so its number names it until then.
  support::UniqueFd exit_notice(open_pidfd(pid));
  if (!exit_notice.valid()) {
    const int failure = errno;
    ::kill(pid, SIGKILL);
    support::retry_on_eintr([&] { return ::waitpid(pid, nullptr, 0); });
    return support::system_error("pidfd_open", failure);
  }
  // The child's ends, still held by `input`, `output` and `error`, close on return: until they
  // do, the child would never see the end of its input, nor we the end of its output.
  return Child(pid, std::move(exit_notice),
               ChildStreams{std::move(input->write_end), std::move(output->read_end),
                            std::move(error->read_end)});
}

Child::~Child() {
  if (pid_ < 0) return;
  streams_ = ChildStreams{};
  support::retry_on_eintr([&] { return ::waitpid(pid_, nullptr, 0); });
}

support::Status Child::send_signal(int signal) const {
  if (pid_ < 0) return support::Error{"the child has been waited for"};
  if (::kill(pid_, signal) != 0) return support::Error{support::describe_errno(errno)};
  return {};
}

support::Status Child::kill_group() const {
  if (pid_ < 0) return support::Error{"the child has been waited for"};
  if (::kill(-group_, SIGKILL) != 0) return support::Error{support::describe_errno(errno)};
  return {};
}

support::Result<ExitStatus> Child::wait() {
  const pid_t pid = std::exchange(pid_, -1);
  int raw = 0;
  if (support::retry_on_eintr([&] { return ::waitpid(pid, &raw, 0); }) == -1) {
    return support::Error{support::describe_errno(errno)};
  }
  if (WIFSIGNALED(raw)) return ExitStatus::killed_by(WTERMSIG(raw));
  return ExitStatus::exited(WEXITSTATUS(raw));
}

}  // namespace process
