#include "murl/app.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

#include "murl/backstop.h"
#include "murl/command_line.h"
#include "murl/current_version.h"
#include "murl/deadline.h"
#include "murl/diagnostic.h"
#include "murl/file_ownership.h"
#include "murl/hook_idle.h"
#include "murl/semver.h"
#include "murl/standard_error.h"
#include "murl/status.h"
#include "murl/version_remind.h"
#include "support/system_error.h"

namespace murl {
namespace {

// A build instrumented by a sanitizer does SQLite's work about six times slower than the plain
// build (measured): its checks' heaviest Stops would end at a deadline the plain build meets with
// room to spare. Three times the time gives them that room back and keeps each run under the
// checks' own bound on a run.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kInstrumentedSlowdown = 3;
#else
constexpr int kInstrumentedSlowdown = 1;
#endif
// Every run ends within 2 s of its start. Its waits (the payload, the home lock, a busy spool)
// end by this much after the start, which leaves the rest for the writes that follow them.
constexpr auto kWaitBudget = std::chrono::milliseconds(1500) * kInstrumentedSlowdown;
// Where a call blocks beyond every wait's limit, the run ends itself by this much after its start.
constexpr auto kHardDeadline = std::chrono::milliseconds(1900) * kInstrumentedSlowdown;

// Under valgrind a run takes tens of times longer in every step: the hard deadline stretches with
// it, or each run checked there would end at the backstop. Its waits keep their limits.
std::chrono::milliseconds hard_deadline() {
#ifdef RUNNING_ON_VALGRIND
  if (RUNNING_ON_VALGRIND) return kHardDeadline * 50;
#endif
  return kHardDeadline;
}

// Runs `work` under the backstop: a Stop hook still exits 0 at the hard deadline, and a command a
// person or a script waits on exits 1, since what it was asked for may not be done.
template <typename Work>
int bounded(const char* command, int exit_status_at_deadline, Work work) {
  backstop::arm(command, hard_deadline(), exit_status_at_deadline);
  const int exit_status = work();
  backstop::disarm();
  return exit_status;
}

// The variable's value, the empty text included.
std::optional<std::string> env_as_set(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The variable's value; an empty one counts as unset.
std::optional<std::string> env(const char* name) {
  auto value = env_as_set(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

std::optional<std::filesystem::path> env_path(const char* name) {
  auto value = env(name);
  if (!value) return std::nullopt;
  return std::filesystem::path(std::move(*value));
}

// Whether all of `text` reached `stream`; a failure leaves errno set.
bool write(std::FILE* stream, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
         std::fflush(stream) == 0;
}

// A report that did not reach standard output (a full disk, a closed pipe) is no success.
int print_report(std::string_view command, std::string_view text) {
  if (write(stdout, text)) return 0;
  diagnose(command, std::string("write standard output: ") + support::describe_errno(errno));
  return 1;
}

// The version this run reports; an override that is no version is said on standard error, since
// it would otherwise go unnoticed.
Semver reported_version() {
  auto current = current_version(env_as_set("QOB_OVERRIDE_PKG_VERSION"));
  if (current.rejected_override) {
    diagnose("hook-idle", "QOB_OVERRIDE_PKG_VERSION " + json_quoted(*current.rejected_override) +
                              " " + why_not_semver(*current.rejected_override) +
                              "; reporting murl's own version " + current.version.text);
  }
  return std::move(current.version);
}

// A Stop hook must never break its host: whatever happens, exit 0 and keep standard output
// clean; a diagnostic goes to standard error on one line.
int run_hook_idle(const Deadline& deadline) {
  try {
    const auto home = env_path("QOB_HOME");
    if (!home) {
      diagnose("hook-idle", "QOB_HOME is not set; nothing to do");
      return 0;
    }
    backstop::at("reading the payload");
    const HookInputs inputs{
        .payload = read_payload(STDIN_FILENO, deadline),
        .home = *home,
        .plugin_root = env_path("CLAUDE_PLUGIN_ROOT"),
        .current_version = reported_version(),
        .echo_commune = env("MURL_ECHO_COMMUNE") == "1",
    };
    const auto result = hook_idle(inputs, deadline);
    if (!result.diagnostic.empty()) diagnose("hook-idle", result.diagnostic);
  } catch (const std::exception& error) {
    diagnose("hook-idle", error.what());
  } catch (...) {
    diagnose("hook-idle", "unexpected error");
  }
  return 0;
}

// Exit 1 when the home cannot be read; a report with what could not be read otherwise.
int run_status(const CommandLine& command_line, const Deadline& deadline) {
  // Without a report --json still prints an object, so that a script reads why.
  const auto cannot_report = [&](const std::string& why) {
    diagnose("status", why);
    if (command_line.json) (void)print_report("status", status_error_json(why));
    return 1;
  };
  const auto home = env_path("QOB_HOME");
  if (!home) return cannot_report("QOB_HOME is not set: there is no home to look at");
  const StatusInputs inputs{
      .home = *home,
      .plugin_root = env_path("CLAUDE_PLUGIN_ROOT"),
      .version_override = env_as_set("QOB_OVERRIDE_PKG_VERSION"),
      .echo_commune = env("MURL_ECHO_COMMUNE") == "1",
      .session_id = command_line.session,
  };
  const auto report = inspect_status(inputs, deadline);
  if (!report) return cannot_report(report.message());
  return print_report("status", command_line.json ? status_json(*report) : status_text(*report));
}

int run_version_remind(const std::string& version, const Deadline& deadline) {
  const auto recorded = version_remind(env_path("QOB_HOME"), version, deadline);
  if (recorded) return 0;
  diagnose("version-remind", recorded.message());
  return 1;
}

}  // namespace

int run(int argc, const char* const* argv) {
  const auto deadline = Deadline::after(kWaitBudget);
  // A reader of standard error that has gone away must not end murl, nor must a limit on the
  // size of files (ulimit -f): those writes just fail, and murl says so.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // The modes of the files murl makes are its own, not the umask's: never writable by another
  // user (umask 000), and the same for a run with umask 077.
  ::umask(kCreationMask);
  const auto command_line = parse_command_line(argc, argv);
  switch (command_line.action) {
    case CommandLine::Action::hook_idle:
      return bounded("hook-idle", 0, [&] { return run_hook_idle(deadline); });
    case CommandLine::Action::version_remind:
      return bounded("version-remind", 1,
                     [&] { return run_version_remind(command_line.version, deadline); });
    case CommandLine::Action::status:
      return bounded("status", 1, [&] { return run_status(command_line, deadline); });
    case CommandLine::Action::print:
      if (command_line.to_standard_error) {
        write_standard_error(command_line.text);
        return command_line.exit_status;
      }
      return print_report("", command_line.text);
  }
  return 2;
}

}  // namespace murl
