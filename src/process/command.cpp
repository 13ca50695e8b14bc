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
// blocked on a full pipe is always being served. Returns when all three pipes are done with.
support::Result<Captured> exchange(ChildStreams streams,
                                   const std::optional<std::string>& payload) {
  Captured captured;
  {
    std::jthread writer;
    std::jthread output_reader;
    std::jthread error_reader;
    try {
      if (payload) {
        writer = std::jthread(write_all, std::move(streams.input), std::string_view(*payload));
      } else {
        streams.input.reset();
      }
      output_reader = std::jthread(
          [fd = std::move(streams.output), &captured] { captured.output = read_all(fd); });
      error_reader = std::jthread(
          [fd = std::move(streams.error), &captured] { captured.error = read_all(fd); });
    } catch (const std::exception& failure) {
      // A pipe that nobody serves could hold the child forever, and with it the workers already
      // started; closing our ends lets it run to its end.
      streams = ChildStreams{};
      return support::Error{std::string("start a thread: ") + failure.what()};
    }
  }  // every worker is joined here, before `captured` is handed out
  return captured;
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
  Child& child = *started;

  auto captured = exchange(child.take_streams(), payload_);
  auto status = child.wait();
  if (!captured) return support::Error{"run " + program_ + ": " + captured.error()};
  if (!status) return support::Error{"wait for " + program_ + ": " + status.error()};
  return RunOutput{*status, std::move(captured->output), std::move(captured->error)};
}

}  // namespace process
