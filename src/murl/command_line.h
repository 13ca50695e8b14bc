// murl's command line, parsed by hand: three subcommands do not need a library, and the host pays
// for murl's start on every Stop (a parsing library brings iostreams and their start-up cost).
//
//   murl hook-idle                  the Stop hook; further arguments are ignored
//   murl version-remind <VERSION>   record VERSION
//   murl status [--session ID] [--json]   explain what the next Stop would do
//   murl --help | -h | --version    and `murl <command> --help`
#pragma once

#include <optional>
#include <string>

namespace murl {

struct CommandLine {
  enum class Action { hook_idle, version_remind, status, print };
  Action action = Action::print;
  std::string version{};                 // version-remind's argument
  std::optional<std::string> session{};  // status --session
  bool json = false;                     // status --json
  // For Action::print: the text, where it goes, and the exit status. Help and version go to
  // standard output with 0; a usage error goes to standard error with 2.
  std::string text{};
  bool to_standard_error = false;
  int exit_status = 0;
};

CommandLine parse_command_line(int argc, const char* const* argv);

}  // namespace murl
