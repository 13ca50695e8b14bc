/*
 * Turns a case's request to run murl into a finished, judged process run. A path is looked for
 * first in the environment and then beside the suite's own executable, checked to be a regular
 * file, and wrapped in a command, behind a runner program when one is named. The subcommand
 * builders add arguments and environment to that command, and the run step bounds it in time and
 * kept output, stops the case on failure, and leaves a note for later judgements. Nothing is
 * cached: each command built reads the environment again, so changes to it between calls take
 * effect.
 */
#include "version_changelog/invocation.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "caserun/check.h"
#include "caserun/output.h"
#include "support/result.h"
#include "test_support/idle_hook.h"
#include "version_changelog/fixtures.h"
#include "version_changelog/text.h"
#include "version_changelog/tool_timeout.h"

namespace version_changelog {

namespace {

constexpr std::string_view kPathVariablePrefix = "BIN_EXE_";
constexpr const char* kPathVariable = "BIN_EXE_murl";
// The platform has no suffix for executables.
constexpr std::string_view kToolFileName = "murl";

// Walks the process environment directly, since getenv cannot search by prefix. An entry
// BIN_EXE_murl=/b/murl yields "murl": the text is cut at the first '=' and then loses the prefix.
std::vector<std::string> named_executables() {
  std::vector<std::string> names;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    if (!variable.starts_with(kPathVariablePrefix)) continue;
    const std::string_view name = variable.substr(0, variable.find('='));
    names.emplace_back(name.substr(kPathVariablePrefix.size()));
  }
  // The environment has no promised order; sorting keeps the report the same from run to run.
  std::ranges::sort(names);
  return names;
}

[[noreturn]] void stop_without_candidate() {
  const std::vector<std::string> names = named_executables();
  std::string report = std::string(kPathVariable) + " is not set; ";
  if (names.empty()) {
    // Relies on fail not returning: otherwise the second report would follow with an empty list.
    caserun::fail(report + "it is set when the suite runs as an integration check (ctest sets it)");
  }
  report += "the environment names built executables for: ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) report += ", ";
    report += names[i];
  }
  caserun::fail(report);
}

std::optional<std::filesystem::path> candidate(
    const std::optional<std::filesystem::path>& suite_executable) {
  // Unchanged, even empty: the path the caller named, or the lookup's report that it is no tool.
  if (const char* given = std::getenv(kPathVariable); given != nullptr) {
    return std::filesystem::path(given);
  }
  if (!suite_executable) return std::nullopt;
  std::filesystem::path directory = suite_executable->parent_path();
  // A suite at /b/deps/suite looks for /b/murl, one at /b/suite for /b/murl as well. Only a last
  // directory named exactly "deps" is stepped over.
  if (directory.filename() == "deps") directory = directory.parent_path();
  std::filesystem::path path = directory / kToolFileName;
  // Mere existence is enough here. A directory called murl passes and is then refused by
  // regular_file, so the report names the path instead of saying that the variable is not set.
  if (!has_metadata(path)) return std::nullopt;
  return path;
}

// Links are followed, so a link to a regular file passes. A missing path, an empty one and a
// failed lookup all give the same error, because the error code is not looked at.
support::Result<std::filesystem::path> regular_file(std::filesystem::path path) {
  std::error_code error;
  if (std::filesystem::is_regular_file(path, error)) return path;
  return support::Error{"command not found: " + path.string() + " is not a regular file"};
}

// The file that was checked, in the working directory the tool starts in: a name without a slash
// would be looked up in PATH instead, by the process runner or by a runner program.
std::filesystem::path as_checked(const std::filesystem::path& tool) {
  // "murl" becomes "./murl", while "bin/murl" and "/b/murl" stay as they are. An empty path does
  // not get this far, as regular_file has refused it.
  if (tool.native().find('/') != std::string::npos) return tool;
  return std::filesystem::path(".") / tool;
}

// Gives at least one piece, so the caller may take front() even of an empty text, which yields one
// empty piece. Neighbouring spaces are not merged: "a  b" gives "a", "" and "b". Quotes have no
// special meaning.
std::vector<std::string> split_at_spaces(std::string_view text) {
  std::vector<std::string> pieces;
  while (true) {
    const std::size_t space = text.find(' ');
    pieces.emplace_back(text.substr(0, space));
    if (space == std::string_view::npos) return pieces;
    text.remove_prefix(space + 1);
  }
}

}  // namespace

process::Command tool_command(const std::optional<std::filesystem::path>& suite_executable) {
  const std::optional<std::filesystem::path> found = candidate(suite_executable);
  if (!found) stop_without_candidate();
  const std::filesystem::path tool =
      as_checked(caserun::require_ok(regular_file(*found), "murl binary must be built"));
  const char* runner = std::getenv(runner_variable());
  if (runner == nullptr) return process::Command(tool.native());
  const std::vector<std::string> pieces = split_at_spaces(runner);
  process::Command command(pieces.front());
  for (std::size_t i = 1; i < pieces.size(); ++i) command.arg(pieces[i]);
  // The tool goes last, so that arguments added later by the callers reach murl and not the
  // runner: "valgrind -q /b/murl version-remind".
  command.arg(tool.native());
  return command;
}

std::optional<std::filesystem::path> current_executable() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

const char* runner_variable() { return MURL_RUNNER_VARIABLE; }

process::Command hook_idle_command(const std::filesystem::path& home,
                                   std::string_view override_version) {
  // The sandbox is passed twice because it serves as both home and plugin root; this is why
  // lay_out_perch_and_sentinel writes the changelog into home.
  return test_support::hook_idle_invocation(tool_command(current_executable()), home, home,
                                            override_version);
}

process::Command version_remind_command(const std::filesystem::path& home) {
  process::Command command = tool_command(current_executable());
  command.arg("version-remind")
      .env("QOB_HOME", home.native())
      .env("HOME", home.native())
      .env("USERPROFILE", home.native())
      .env("QOB_TRAMPOLINE_GUARD", "1");
  return command;
}

namespace {

// The counts are of raw bytes, not of the decoded text, whose length can differ once invalid bytes
// are replaced. With 1048576 bytes kept and 10 left out, the note reads "the first 1048576 of
// 1048586 bytes; the other 10".
std::string shown(std::string_view kept, const std::optional<process::LeftOut>& left_out) {
  std::string text = decode_utf8_lossy(kept);
  if (!left_out) return text;
  if (!text.empty() && !text.ends_with('\n')) text += '\n';
  return text + "[the first " + std::to_string(kept.size()) + " of " +
         std::to_string(kept.size() + left_out->bytes) + " bytes; the other " +
         std::to_string(left_out->bytes) + " were not kept, and are " +
         (left_out->only_white_space ? "" : "not ") + "only white space]";
}

}  // namespace

std::string what_the_tool_said(std::string_view label, const process::RunOutput& output) {
  const std::string said = std::string(label) + " ended with " + process::debug_form(output.status);
  if (output.standard_error.empty()) return said + "; its standard error was empty";
  std::string errors = shown_stderr(output);
  // The note is written as a line of its own.
  if (errors.ends_with('\n')) errors.pop_back();
  return said + "; its standard error:\n" + errors;
}

// Both parts must be blank: a blank kept part proves nothing when text follows beyond the limit.
bool stdout_is_blank(const process::RunOutput& output) {
  const bool rest_blank = !output.output_left_out || output.output_left_out->only_white_space;
  return rest_blank && is_blank(decode_utf8_lossy(output.standard_output));
}

std::string shown_stdout(const process::RunOutput& output) {
  return shown(output.standard_output, output.output_left_out);
}

std::string shown_stderr(const process::RunOutput& output) {
  return shown(output.standard_error, output.error_left_out);
}

process::RunOutput run_or_stop(const process::Command& command, std::string_view label) {
  const std::optional<std::chrono::seconds> timeout = tool_timeout();
  // The limits go on a copy, so the caller's command stays unchanged and is the one shown in the
  // overrun report.
  process::Command bounded = command;
  bounded.keep_at_most(kKeptOutputBytes);
  if (timeout) bounded.deadline(*timeout);
  process::RunOutput output = caserun::require_ok(bounded.run(), label);
  // Only a deadline cuts a run short.
  if (output.overrun) caserun::fail(overrun_report(label, command, output, *timeout));
  // The case's own judgements decide its verdict; its output says what was ended.
  caserun::err() << left_running_note(label, output);
  // Set only once the run has come to its own end; a run that failed to start or overran has
  // already stopped the case with its own report.
  caserun::note_for_failure(what_the_tool_said(label, output));
  return output;
}

void lay_out_perch_and_sentinel(const std::filesystem::path& home, std::string_view murl_id,
                                std::string_view sentinel_version) {
  make_perch(home, murl_id);
  write_changelog(home);
  write_sentinel(home, sentinel_version);
}

// The command is taken by value, so the payload is put on this function's own copy.
process::RunOutput run_idle_hook(process::Command command, std::string_view payload) {
  command.payload(std::string(payload));
  return run_or_stop(command, kHookIdleLabel);
}

process::RunOutput run_idle_hook(const std::filesystem::path& home, std::string_view payload) {
  return run_idle_hook(hook_idle_command(home, kCurrentVersion), payload);
}

std::vector<std::filesystem::path> perch_directories(const std::filesystem::path& home) {
  std::vector<std::filesystem::path> directories;
  std::error_code error;
  std::filesystem::directory_iterator entries(home / "murlery", error);
  if (error) return directories;
  // A failure part way through ends the listing but keeps the directories found so far.
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    if (error) break;
    std::error_code type_error;
    // Follows links, so a link to a directory counts as one. When the type cannot be told the
    // answer is false, and only that entry is passed over.
    if (!entries->is_directory(type_error)) continue;
    directories.push_back(entries->path());
  }
  return directories;
}

}  // namespace version_changelog
