/*
 * Turns the argument vector into a CommandLine value and does nothing else: it neither prints nor
 * exits. The first argument picks the command, and version-remind and status hand the rest to a
 * parser of their own. Help, version and usage errors come back as the print action, carrying
 * text, stream and exit status, so the caller can treat them alike. Values are copied as typed;
 * whether a version is a semver is not decided here.
 */
#include "murl/command_line.h"

#include <string_view>
#include <vector>

namespace murl {
namespace {

// Help returns these texts as they stand, so an option added to a parser below must be added to
// them by hand too.
constexpr std::string_view kUsage =
    "Usage: murl <COMMAND>\n"
    "\n"
    "Tells a session once when the murl plugin's version has changed.\n"
    "\n"
    "Commands:\n"
    "  hook-idle                The host's Stop hook: reads its JSON payload on standard input\n"
    "                           and, when murl's version differs from the last one seen, leaves\n"
    "                           a version-change notice in the spool of the session's perch.\n"
    "                           Prints nothing on standard output and always exits 0.\n"
    "  version-remind <VERSION> Record VERSION (a semver, older ones included) as the last\n"
    "                           version seen.\n"
    "  status [--session ID] [--json]\n"
    "                           Explain, changing nothing, what murl knows of the home, the\n"
    "                           session's perch, and what the next Stop would do.\n"
    "\n"
    "Options:\n"
    "  -h, --help     Print this help\n"
    "  --version      Print murl's version\n"
    "\n"
    "Environment: QOB_HOME (perches and last-seen-version.json), CLAUDE_PLUGIN_ROOT\n"
    "(CHANGELOG.md), QOB_OVERRIDE_PKG_VERSION (the version to report instead of murl's own),\n"
    "MURL_ECHO_COMMUNE (1 inside an echo commune, where murl does nothing).\n";

constexpr std::string_view kHookIdleUsage =
    "Usage: murl hook-idle\n"
    "\n"
    "The host's Stop hook. Reads the JSON payload (session_id, stop_hook_active) on standard\n"
    "input; when murl's version differs from $QOB_HOME/last-seen-version.json, leaves a\n"
    "version-change notice in the spool of the session's perch and records the version.\n"
    "Prints nothing on standard output and always exits 0; diagnostics go to standard error.\n"
    "Arguments after hook-idle, but for a first --help or -h, are ignored: a host may pass more\n"
    "than murl knows, and a Stop hook must not fail on it.\n";

constexpr std::string_view kVersionRemindUsage =
    "Usage: murl version-remind <VERSION>\n"
    "\n"
    "Records VERSION, a semantic version (e.g. 1.10.9, older ones included), as the last\n"
    "version seen in $QOB_HOME/last-seen-version.json. Exits 1 when VERSION is not a semver.\n";

constexpr std::string_view kStatusUsage =
    "Usage: murl status [--session ID] [--json]\n"
    "\n"
    "Explains, without changing anything, what murl knows of $QOB_HOME: the current version and\n"
    "where it comes from, the sentinel, any delivery in progress and, with --session, the perch\n"
    "that owns the session, what its next Stop would do and the last notice in its spool.\n"
    "\n"
    "Options:\n"
    "  --session ID   The session to look at, as the Stop hook's payload names it\n"
    "  --json         One JSON object with the same facts, for scripts\n"
    "  -h, --help     Print this help\n"
    "\n"
    "Exit status: 0 when it could report, 1 when the home cannot be read, 2 on a bad command\n"
    "line.\n";

bool is_help(std::string_view argument) { return argument == "--help" || argument == "-h"; }

// The fields left out keep their defaults: the print action, standard output and exit status 0.
CommandLine print(std::string_view text) { return {.text = std::string(text)}; }

// One line of error and one of where the help is, as most tools do: the whole help would push
// the error out of sight.
CommandLine usage_error(std::string_view error, std::string_view command) {
  // An empty command means that the error belongs to no subcommand: the hint is then "murl --help"
  // instead of, say, "murl status --help".
  const std::string murl = command.empty() ? "murl" : "murl " + std::string(command);
  return {.text = "error: " + std::string(error) + "\nTry '" + murl +
                  " --help' for more information.\n",
          .to_standard_error = true,
          .exit_status = 2};
}

CommandLine parse_version_remind(const std::vector<std::string_view>& arguments) {
  std::vector<std::string_view> positional;
  bool options_ended = false;
  // Arguments are judged from left to right, and the first help or unknown option decides: "--help
  // --foo" prints the help, "--foo --help" is an error.
  for (const auto argument : arguments) {
    // Only the first "--" is dropped. Whatever follows it is positional, so "-- --help" yields the
    // version text "--help".
    if (!options_ended && argument == "--") {
      options_ended = true;
    } else if (!options_ended && is_help(argument)) {
      return print(kVersionRemindUsage);
    } else if (!options_ended && argument.size() > 1 && argument.starts_with('-')) {
      return usage_error("unexpected option '" + std::string(argument) + "'", "version-remind");
    } else {
      // A lone "-" lands here too, since the option test asks for more than one character.
      positional.push_back(argument);
    }
  }
  if (positional.empty()) {
    return usage_error("the required argument <VERSION> was not provided", "version-remind");
  }
  // For "1.2.0 1.3.0" the error names 1.3.0, the first argument too many.
  if (positional.size() > 1) {
    return usage_error("unexpected argument '" + std::string(positional[1]) + "'",
                       "version-remind");
  }
  return {.action = CommandLine::Action::version_remind, .version = std::string(positional[0])};
}

CommandLine parse_status(const std::vector<std::string_view>& arguments) {
  CommandLine command_line{.action = CommandLine::Action::status};
  constexpr std::string_view kSession = "--session";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const auto argument = arguments[i];
    if (is_help(argument)) return print(kStatusUsage);
    if (argument == "--json") {
      command_line.json = true;
    } else if (argument == kSession) {
      if (i + 1 == arguments.size()) {
        return usage_error("a value is required for '--session <ID>'", "status");
      }
      // Takes the next argument whatever it looks like and steps past it: "--session --json" asks
      // for a session named "--json" and leaves json false.
      command_line.session = std::string(arguments[++i]);
    } else if (argument.starts_with(kSession) && argument[kSession.size()] == '=') {
      // The condition may index just past "--session" because the exact match was taken by the
      // branch before, so the argument is longer here. "--session=" gives an empty text, not an
      // unset session.
      command_line.session = std::string(argument.substr(kSession.size() + 1));
    } else {
      return usage_error("unexpected argument '" + std::string(argument) + "'", "status");
    }
  }
  // Repeating an option is no error: with "--session a --session=b" the later value, b, stands.
  return command_line;
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
  // The program name is skipped, so argc must be at least 1. The views point into argv; what is
  // returned holds copies.
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  if (arguments.empty()) return usage_error("a command is required", "");
  const auto command = arguments.front();
  const std::vector<std::string_view> rest(arguments.begin() + 1, arguments.end());
  // Help ignores whatever follows it, while --version rejects further arguments.
  if (is_help(command)) return print(kUsage);
  if (command == "--version") {
    if (!rest.empty()) return usage_error("unexpected argument '" + std::string(rest[0]) + "'", "");
    // MURL_VERSION has to be a string literal, since it is joined to its neighbours at compile
    // time.
    return print("murl " MURL_VERSION "\n");
  }
  if (command == "hook-idle") {
    // A host may pass more than murl knows; a Stop hook must not fail on it.
    if (!rest.empty() && is_help(rest.front())) return print(kHookIdleUsage);
    return {.action = CommandLine::Action::hook_idle};
  }
  if (command == "version-remind") return parse_version_remind(rest);
  if (command == "status") return parse_status(rest);
  return usage_error("unknown command '" + std::string(command) + "'", "");
}

}  // namespace murl
