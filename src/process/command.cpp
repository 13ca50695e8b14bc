#include "process/command.h"

#include <exception>
#include <string_view>
#include <thread>

#include "process/child.h"
#include "process/environment.h"
#include "process/pipe.h"

namespace process {
namespace {

struct Captured {
  std::string output;
  std::string error;
};

// Feeds the payload and drains both outputs at once, each on a thread of its own, so that a child
// blocked on a full pipe is always being served, and waits for the child meanwhile. Once it has
// ended, `finished` tells the threads to take what its pipes still hold and stop: a process it
// left behind may keep them open long after. Returns when every thread is joined.
support::Result<ExitStatus> serve_and_wait(Child& child, const std::optional<std::string>& payload,
                                           Captured& captured) {
  auto finished = make_pipe();
  if (!finished) return support::Error{finished.error()};
  const FileDescriptor& child_ended = finished->read_end;
  ChildStreams streams = child.take_streams();
  std::string thread_failure;
  support::Result<ExitStatus> status = support::Error{"not waited for"};
  {
    std::jthread writer;
    std::jthread output_reader;
    std::jthread error_reader;
    try {
      if (payload) {
        writer = std::jthread(write_all, std::move(streams.input), std::string_view(*payload),
                              std::cref(child_ended));
      } else {
        streams.input.reset();
      }
      output_reader = std::jthread([fd = std::move(streams.output), &captured, &child_ended] {
        captured.output = read_all(fd, child_ended);
      });
      error_reader = std::jthread([fd = std::move(streams.error), &captured, &child_ended] {
        captured.error = read_all(fd, child_ended);
      });
    } catch (const std::exception& failure) {
      // A pipe that nobody serves could hold the child forever; closing our ends lets it run to
      // its end.
      streams = ChildStreams{};
      thread_failure = std::string("start a thread: ") + failure.what();
    }
    status = child.wait();
    finished->write_end.reset();
  }
  if (!thread_failure.empty()) return support::Error{thread_failure};
  if (!status) return support::Error{"wait: " + status.error()};
  return status;
}

}  // namespace

Command& Command::arg(std::string argument) {
  arguments_.push_back(std::move(argument));
  return *this;
}

Command& Command::env(std::string name, std::string value) {
  env_changes_.emplace_back(std::move(name), std::move(value));
  return *this;
}

Command& Command::env_remove(std::string name) {
  env_changes_.emplace_back(std::move(name), std::nullopt);
  return *this;
}

Command& Command::payload(std::string bytes) {
  payload_ = std::move(bytes);
  return *this;
}

support::Result<RunOutput> Command::run() const {
  const auto environment = apply_changes(current_environment(), env_changes_);
  auto started = Child::spawn(program_, arguments_, environment);
  if (!started) return support::Error{"spawn " + program_ + ": " + started.error()};

  Captured captured;
  const auto status = serve_and_wait(*started, payload_, captured);
  if (!status) return support::Error{"run " + program_ + ": " + status.error()};
  return RunOutput{*status, std::move(captured.output), std::move(captured.error)};
}

}  // namespace process
