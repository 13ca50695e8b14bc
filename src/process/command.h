// Command: one configured run of a child program, with its arguments, changes to the environment
// it inherits, bytes for its standard input and, optionally, a deadline. run() starts it with all
// three standard streams on pipes, in a process group of its own, writes the payload, drains
// standard output and standard error at the same time (so a child that fills one pipe never
// stalls), and reads both to their end before it takes the exit status: whatever a process the
// child started writes to the pipes it inherited counts as the child's output.
//
// The caller must ignore SIGPIPE before starting threads, so that a child that exits without
// reading its payload makes the write fail instead of ending the caller; the child itself starts
// with SIGPIPE at its default. For processes that leave the child's process group to be found and
// ended (see leftovers.h), the caller makes itself a child subreaper (see subreaper.h); its runs
// are then one at a time: run() waits for any other thread's run to end before it starts.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "process/exit_status.h"
#include "process/left_out.h"
#include "process/stray_processes.h"
#include "support/result.h"

namespace process {

// What the deadline found when it came before the end of a run.
struct Overrun {
  // False: the child itself had not exited. True: it had, and a process it left behind held an
  // output open.
  bool child_exited = false;
  bool output_open = false;  // standard output had not reached its end of file
  bool error_open = false;   // nor standard error
};

struct RunOutput {
  // For a child that had not exited at the deadline, the SIGKILL that ended it.
  ExitStatus status;
  // Every byte the child wrote, up to its end or the deadline; under keep_at_most, the first ones.
  std::string standard_output;
  std::string standard_error;
  std::optional<Overrun> overrun = std::nullopt;  // none: the run came to its own end
  // What the child left running when its run ended, which the run killed (see leftovers.h).
  std::vector<EndedProcess> left_running = {};
  // Under keep_at_most, what came after the kept bytes; none when nothing was left out.
  std::optional<LeftOut> output_left_out = std::nullopt;
  std::optional<LeftOut> error_left_out = std::nullopt;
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
  // Bounds the run to `limit` from the child's start. Without a deadline, a run lasts as long as
  // the child or anything holding its outputs open.
  Command& deadline(std::chrono::milliseconds limit);
  // Keeps only the first `bytes` of each output (fewer when that would cut a UTF-8 character in
  // two): the rest is still read to its end, but only counted and looked at for white space
  // (RunOutput::output_left_out), so that a child writing without end costs no more memory than
  // that. Without it, every byte is kept.
  Command& keep_at_most(std::size_t bytes);
  // Under keep_at_most, also looks for `text` (ASCII letters, digits and punctuation, in any
  // letter case) in each output as it streams past the kept part: LeftOut::sought_found says
  // whether it stood there, so that the kept part and that flag tell whether the output held it.
  Command& seek(std::string text);

  // Starts the child in this process's working directory with this process's environment, as it
  // is now, changed as configured; the caller keeps other threads from changing it meanwhile.
  //
  // The run ends when both outputs have reached their end and the child has exited, or at the
  // deadline: then the child is killed when it has not exited (with its process group, outside a
  // child subreaper), and in either case every process it left running (see leftovers.h); what
  // the outputs held by then is in the output, and RunOutput::overrun says what the deadline
  // found. A run that ends on its own also ends what it left running: what is left of the
  // child's process group and, in a child subreaper, everything else. RunOutput::left_running
  // names what was killed. Every process ended is reaped.
  //
  // While the run goes on, it is registered with support/interruption.h: should a signal end this
  // process, the handler kills the child's process group and ends what the child left behind as
  // above. Once the process is being interrupted, nothing is started.
  //
  // A non-zero exit is not an error: it is in RunOutput::status. The error says what could not
  // be started, served, waited for or ended, and why ("spawn /no/such/tool: No such file or
  // directory", "end what /bin/tool left behind: still running 5 s after SIGKILL: process 12
  // (name)"). A stream that cannot be read to its end is empty in the output.
  support::Result<RunOutput> run() const;

  const std::string& program() const { return program_; }
  const std::vector<std::string>& arguments() const { return arguments_; }

 private:
  std::string program_;
  std::vector<std::string> arguments_;
  std::vector<std::pair<std::string, std::optional<std::string>>> env_changes_;
  std::optional<std::string> payload_;
  std::optional<std::chrono::milliseconds> deadline_;
  std::optional<std::size_t> kept_bytes_;
  std::string sought_;
};

}  // namespace process
