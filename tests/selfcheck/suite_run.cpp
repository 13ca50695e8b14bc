#include "selfcheck/suite_run.h"

#include <signal.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <utility>

#include "caserun/check.h"
#include "caserun/temp_dir.h"
#include "process/command.h"
#include "support/whole_file.h"
#include "version_changelog/invocation.h"
#include "version_changelog/tool_timeout.h"

namespace selfcheck {
namespace {

namespace fs = std::filesystem;
namespace vc = version_changelog;

// Any read failure counts as "not recorded", so a file that exists but cannot be read looks the
// same as a missing one.
std::optional<std::string> recorded(const fs::path& record, std::string_view name) {
  support::Result<std::string> text = support::read_file(record / name);
  if (!text) return std::nullopt;
  return std::move(text).value();
}

// Only text ended by a newline counts: "a\nb" gives just "a", which keeps a half-written last
// entry, such as a truncated process number, out of the result.
std::vector<fs::path> lines(std::string_view text) {
  std::vector<fs::path> paths;
  for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
    paths.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return paths;
}

// Pairs a name, braces included, with the function that computes its text, so a value is looked
// up, and can fail the case, only when a pattern uses it.
struct Placeholder {
  std::string_view name;
  std::string (*value)(const SuiteRun& run);
};

std::string recorded_home(const SuiteRun& run) {
  if (run.homes.empty()) caserun::fail("murl_faulty recorded no home");
  return run.homes.back().string();
}

std::string recorded_body(const SuiteRun& run) {
  return caserun::require_some(run.body, "murl_faulty recorded no notice");
}

std::string recorded_errors(const SuiteRun& run) { return run.tool_errors; }

std::string tool_path(const SuiteRun& run) { return run.tool.string(); }

// Every process the stand-in leaves running is a copy of itself, so it bears its name.
std::string left_processes(const SuiteRun& run) {
  if (run.processes.empty()) caserun::fail("murl_faulty recorded no process");
  // Sorts a copy, since the run keeps recording order: 12 then 7 gives "process 7 (murl_faulty),
  // process 12 (murl_faulty)".
  std::vector<pid_t> pids = run.processes;
  std::ranges::sort(pids);
  std::string named;
  for (const pid_t pid : pids) {
    if (!named.empty()) named += ", ";
    named += "process " + std::to_string(pid) + " (murl_faulty)";
  }
  return named;
}

constexpr std::array<Placeholder, 5> kPlaceholders = {{
    {"{home}", recorded_home},
    {"{body}", recorded_body},
    {"{stderr}", recorded_errors},
    {"{left}", left_processes},
    {"{tool}", tool_path},
}};

std::vector<pid_t> numbers(const std::vector<fs::path>& lines) {
  std::vector<pid_t> pids;
  for (const fs::path& line : lines) {
    const std::string& text = line.native();
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    // The whole line must be a number: "12x" parses but stops early, and an empty line gives an
    // error, so both fail the case.
    if (error != std::errc() || end != text.data() + text.size()) {
      caserun::fail("murl_faulty recorded no process number: " + text);
    }
    pids.push_back(pid);
  }
  return pids;
}

// A command runs in this process's working directory; env -C starts the suite elsewhere.
process::Command suite_command(const SuiteOptions& options) {
  // `env` replaces itself with the suite, so the exit status seen in either form is the suite's
  // own.
  if (!options.working_directory) return process::Command(sibling("version_changelog").native());
  process::Command command("env");
  command.arg("-C")
      .arg(options.working_directory->native())
      .arg(sibling("version_changelog").native());
  return command;
}

}  // namespace

SuiteRun run_suite(std::string_view fault, std::span<const std::string_view> cases,
                   const SuiteOptions& options) {
  const caserun::TempDir record = caserun::require_ok(caserun::TempDir::create("fault_record-"));
  process::Command suite = suite_command(options);
  if (options.nocapture) suite.arg("--nocapture");
  if (options.show_output) suite.arg("--show-output");
  suite.arg("--exact");
  for (const std::string_view name : cases) suite.arg(std::string(name));
  // One case at a time keeps the record in case order, which "the last run" in SuiteRun relies on.
  suite.arg("--test-threads").arg("1");
  const fs::path tool = sibling("murl_faulty");
  suite.env("BIN_EXE_murl", tool.native()).env("MURL_FAULT_RECORD", record.path().native());
  if (fault == "none") {
    // Removed rather than left alone, so that a value inherited from this process cannot select a
    // fault.
    suite.env_remove("MURL_FAULT");
  } else {
    suite.env("MURL_FAULT", std::string(fault));
  }
  if (options.tool_timeout_seconds) {
    suite.env(vc::kToolTimeoutVariable, std::to_string(*options.tool_timeout_seconds));
  } else {
    suite.env_remove(vc::kToolTimeoutVariable);
  }
  // A tool timeout of 5 s gives the suite 8 s, leaving it time to end the tool and report before
  // it is itself stopped.
  const std::chrono::seconds limit =
      options.tool_timeout_seconds
          ? std::chrono::seconds(*options.tool_timeout_seconds + kSuiteMarginSeconds)
          : kSuiteLimitWithoutToolDeadline;
  suite.deadline(limit);
  process::RunOutput output = caserun::require_ok(suite.run(), "run version_changelog");
  // An overrun arrives as a successful result, so it needs its own test; the partial output goes
  // into the message.
  if (output.overrun) {
    caserun::fail("version_changelog has not ended within " + std::to_string(limit.count()) +
                  " s; its output so far:\n" + output.standard_output + output.standard_error);
  }
  // The files are read into the result here, while `record` is still in scope.
  return SuiteRun{
      .exit_code = output.status.code(),
      .output = std::move(output.standard_output),
      .errors = std::move(output.standard_error),
      .homes = lines(recorded(record.path(), "homes").value_or("")),
      .body = recorded(record.path(), "body"),
      .tool_errors = recorded(record.path(), "stderr").value_or(""),
      .processes = recorded_processes(record.path()),
      .tool = tool,
  };
}

std::size_t suite_case_count() {
  process::Command list(sibling("version_changelog").native());
  list.arg("--list").arg("--format").arg("terse");
  const process::RunOutput output = caserun::require_ok(list.run(), "list the suite's cases");
  if (!output.status.success()) {
    caserun::fail("version_changelog --list failed with " + process::debug_form(output.status) +
                  ": " + output.standard_error);
  }
  // Counts newlines, relying on the terse listing printing one line per case.
  return static_cast<std::size_t>(std::ranges::count(output.standard_output, '\n'));
}

fs::path sibling(std::string_view name) {
  const fs::path self =
      caserun::require_some(vc::current_executable(), "the checks' own path is unknown");
  return self.parent_path() / name;
}

// Signal 0 delivers nothing and only tests for existence. EPERM means the process exists but
// belongs to someone else, so only ESRCH counts as gone.
bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

std::vector<pid_t> recorded_processes(const fs::path& record) {
  return numbers(lines(recorded(record, "pids").value_or("")));
}

std::optional<std::string> failure_report(std::string_view output, std::string_view case_name) {
  const std::string header = "case '" + std::string(case_name) + "' failed at ";
  const std::size_t at = output.find(header);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t start = output.find('\n', at);
  if (start == std::string_view::npos) return std::nullopt;
  // A block, and the report last in it, ends where the next case's block or the list of failed
  // names begins.
  const std::size_t end =
      std::min(output.find("\n\n---- ", start), output.find("\n\nfailures:\n", start));
  // npos is the largest size_t, so the minimum is npos only when neither marker follows.
  if (end == std::string_view::npos) return std::nullopt;
  // Leaves out the newline on both sides: a header line followed by "bad\n\nfailures:\n" gives
  // "bad".
  return std::string(output.substr(start + 1, end - start - 1));
}

std::string fill_record(std::string_view pattern, const SuiteRun& run) {
  std::string filled;
  while (!pattern.empty()) {
    const auto* placeholder = std::ranges::find_if(
        kPlaceholders, [&](const Placeholder& p) { return pattern.starts_with(p.name); });
    // Text that starts no known name is copied one character at a time, so an unknown "{x}" passes
    // through unchanged.
    if (placeholder == kPlaceholders.end()) {
      filled += pattern.front();
      pattern.remove_prefix(1);
      continue;
    }
    filled += placeholder->value(run);
    pattern.remove_prefix(placeholder->name.size());
  }
  return filled;
}

}  // namespace selfcheck
