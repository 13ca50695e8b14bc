// Command: one configured run of a child program, with its arguments, changes to the environment
// it inherits, and bytes for its standard input. run() starts it with all three standard streams
// on pipes, writes the payload on a thread of its own, drains standard output and standard error
// at the same time (so a child that fills one pipe never stalls), and waits without a time limit
// for the child, not for its pipes: a process it leaves running may hold them open, but what is
// written to them after the child has ended is not read.
//
// The caller must ignore SIGPIPE before starting threads, so that a child that exits without
// reading its payload makes the write fail instead of ending the caller; the child itself starts
// with SIGPIPE at its default.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "process/exit_status.h"
#include "support/result.h"

namespace process {

struct RunOutput {
  ExitStatus status;
  std::string standard_output;  // every byte the child wrote, up to its end
  std::string standard_error;
};

class Command {
 public:
  // The program is looked up in this process's PATH (not one given with env()) when it holds no
  // slash. It is the child's argv[0]; arguments follow.
  explicit Command(std::string program) : program_(std::move(program)) {}

  Command& arg(std::string argument);
  // Changes apply in the order made; for one variable the last change wins.
  Command& env(std::string name, std::string value);
  Command& env_remove(std::string name);
  // Replaces any earlier payload. Without one, standard input is closed at once.
  Command& payload(std::string bytes);

  // Starts the child in this process's working directory with this process's environment, as it
  // is now, changed as configured; the caller keeps other threads from changing it meanwhile.
  // A non-zero exit is not an error: it is in RunOutput::status. The error says what could not
  // be started or waited for, and why ("spawn /no/such/tool: No such file or directory"). A
  // stream that cannot be read to its end is empty in the output.
  support::Result<RunOutput> run() const;

  const std::string& program() const { return program_; }
  const std::vector<std::string>& arguments() const { return arguments_; }

 private:
  std::string program_;
  std::vector<std::string> arguments_;
  std::vector<std::pair<std::string, std::optional<std::string>>> env_changes_;
  std::optional<std::string> payload_;
};

}  // namespace process
