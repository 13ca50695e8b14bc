// murl's command line: what runs, what is printed where, and with which exit status.
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "murl/command_line.h"

namespace {

using Action = murl::CommandLine::Action;

// Puts the program name first, as main receives it. The array has no null pointer at its end, so
// the parser must go by the count it is given.
murl::CommandLine parse(std::initializer_list<const char*> arguments) {
  std::vector<const char*> argv{"murl"};
  argv.insert(argv.end(), arguments);
  return murl::parse_command_line(static_cast<int>(argv.size()), argv.data());
}

CASERUN_CASE("command_line::dispatches_and_refuses") {
  struct Row {
    std::initializer_list<const char*> arguments;
    Action action;
    int exit_status;  // for Action::print
    bool to_standard_error;
    std::string_view text_contains;  // for print; the version for version-remind
  };
  // hook-idle puts up with unknown arguments and gives help only when --help comes directly after
  // it, while the other commands refuse what they do not know. version-remind passes its argument
  // on without judging it, so not-a-version is accepted here, and after -- even -1 counts as a
  // version. Errors go to standard error with status 2; help and the version go to standard output
  // with status 0.
  const Row rows[] = {
      {{"hook-idle"}, Action::hook_idle, 0, false, ""},
      {{"hook-idle", "--future-flag", "x"}, Action::hook_idle, 0, false, ""},
      {{"hook-idle", "--help"}, Action::print, 0, false, "Usage: murl hook-idle"},
      {{"version-remind", "1.10.9"}, Action::version_remind, 0, false, "1.10.9"},
      {{"version-remind", "--", "-1"}, Action::version_remind, 0, false, "-1"},
      {{"version-remind", "not-a-version"}, Action::version_remind, 0, false, "not-a-version"},
      {{"version-remind"}, Action::print, 2, true, "<VERSION> was not provided"},
      {{"version-remind", "1.0.0", "2.0.0"}, Action::print, 2, true, "unexpected argument '2.0.0'"},
      {{"version-remind", "--force", "1.0.0"}, Action::print, 2, true, "unexpected option"},
      {{"version-remind", "-h"}, Action::print, 0, false, "Usage: murl version-remind"},
      {{}, Action::print, 2, true, "a command is required"},
      {{"frob"}, Action::print, 2, true, "unknown command 'frob'"},
      {{"--help"}, Action::print, 0, false, "Usage: murl <COMMAND>"},
      {{"--version"}, Action::print, 0, false, "murl " MURL_VERSION "\n"},
      {{"status"}, Action::status, 0, false, ""},
      {{"status", "--help"}, Action::print, 0, false, "Usage: murl status"},
      {{"status", "--session"}, Action::print, 2, true, "a value is required for '--session"},
      {{"status", "--verbose"}, Action::print, 2, true, "unexpected argument '--verbose'"},
      {{"--help"}, Action::print, 0, false, "  status [--session ID] [--json]"},
      {{"--help"}, Action::print, 0, false, "MURL_ECHO_COMMUNE (1 inside an echo commune"},
      {{"--version", "extra"}, Action::print, 2, true, "unexpected argument 'extra'"},
      {{"hook-idle", "extra", "--help"}, Action::hook_idle, 0, false, ""},
  };
  for (const auto& row : rows) {
    std::string arguments;
    for (const auto* argument : row.arguments) arguments += std::string(" ") + argument;
    const auto parsed = parse(row.arguments);
    CHECK_EQ(static_cast<int>(parsed.action), static_cast<int>(row.action),
             "action of" + arguments);
    // Here text_contains holds the expected version and is compared whole, not as a part of some
    // text.
    if (row.action == Action::version_remind) {
      CHECK_EQ(parsed.version, std::string(row.text_contains), "version of" + arguments);
      continue;
    }
    // For hook-idle and status the remaining columns are placeholders and are not compared.
    if (row.action != Action::print) continue;
    CHECK_EQ(parsed.exit_status, row.exit_status, "exit status of" + arguments);
    CHECK_EQ(parsed.to_standard_error, row.to_standard_error, "stream of" + arguments);
    CHECK_MSG(parsed.text.contains(row.text_contains), "text of" + arguments + ": " + parsed.text);
  }
}

// A bad command line is said in one line, then where the help is: not the whole help, which
// would push the error out of sight.
CASERUN_CASE("command_line::an_error_is_one_line_and_where_help_is") {
  // The help pointed to is that of the command where the error arose: status and version-remind
  // name their own, while a missing command or a stray argument after --version leads to the
  // general one.
  const struct {
    std::initializer_list<const char*> arguments;
    std::string_view text;
  } rows[] = {
      {{}, "error: a command is required\nTry 'murl --help' for more information.\n"},
      {{"--version", "extra"},
       "error: unexpected argument 'extra'\nTry 'murl --help' for more information.\n"},
      {{"status", "--verbose"},
       "error: unexpected argument '--verbose'\nTry 'murl status --help' for more information.\n"},
      {{"version-remind"},
       "error: the required argument <VERSION> was not provided\n"
       "Try 'murl version-remind --help' for more information.\n"},
  };
  for (const auto& row : rows) {
    std::string arguments;
    for (const auto* argument : row.arguments) arguments += std::string(" ") + argument;
    // Compares the whole text, so a help page added after the two lines would fail, which the
    // substring check in the table above would let through.
    CHECK_EQ(parse(row.arguments).text, std::string(row.text), "text of" + arguments);
  }
}

CASERUN_CASE("command_line::status_takes_a_session_and_json") {
  const struct {
    std::initializer_list<const char*> arguments;
    std::optional<std::string> session;
    bool json;
  } rows[] = {
      {{"status"}, std::nullopt, false},
      {{"status", "--json"}, std::nullopt, true},
      {{"status", "--session", "s-1", "--json"}, "s-1", true},
      {{"status", "--json", "--session=s-2"}, "s-2", true},
      {{"status", "--session", "--json"}, "--json", false},
      {{"status", "--session="}, "", false},
  };
  for (const auto& row : rows) {
    const auto parsed = parse(row.arguments);
    CHECK(parsed.action == Action::status);
    CHECK_EQ(parsed.session.value_or("<none>"), row.session.value_or("<none>"), "session");
    CHECK_EQ(parsed.json, row.json, "json");
  }
}

}  // namespace
