// Running the tool as the cases do: finding it, the command lines of its subcommands, and the
// steps and values the idle-hook cases share.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/command.h"

namespace version_changelog {

// Finding the murl under check and the command that starts it.
//
// The tool is, in this order of preference:
//   1. the path in BIN_EXE_murl, unchanged, when the variable is set, even empty (CTest sets
//      it);
//   2. "murl" in the directory of the suite's own executable, or in its parent when that
//      directory is named "deps", provided something exists there.
// Without either the case stops with a report that BIN_EXE_murl is not set, listing the
// executables that the environment does name. A candidate that is not a regular file stops the
// case with "murl binary must be built: command not found: <path> is not a regular file". A
// candidate without a slash names a file in the working directory, and is started as "./<name>",
// the file that was checked, never one found through PATH.
//
// When the runner variable (TARGET_<TRIPLE>_RUNNER, e.g. TARGET_X86_64_LINUX_GNU_RUNNER="valgrind
// -q") is set, even empty, its value split at every single space goes first: the first piece is
// the program, the others its first arguments, then the tool's path.
// `suite_executable` is the suite's own path (current_executable()), a parameter so that the
// fallback can be checked; none means it is unknown and there is no fallback.
process::Command tool_command(const std::optional<std::filesystem::path>& suite_executable);

// The path of the running executable, when the system tells it.
std::optional<std::filesystem::path> current_executable();

// The runner variable's name for the target this suite was built for.
const char* runner_variable();

// The two invocations of murl that the cases run, and the run step they share.
// `murl hook-idle`, not yet started and without a payload. On top of the inherited environment
// the child gets QOB_HOME, CLAUDE_PLUGIN_ROOT, HOME and USERPROFILE set to `home`,
// QOB_OVERRIDE_PKG_VERSION to `override_version` and QOB_TRAMPOLINE_GUARD to "1", and loses
// MURL_ECHO_COMMUNE, MURL_SESSION_ID, MURL_HANDOFF_CHILD and MURL_SKIP_RESUME, so that none the
// suite was started with changes the tool's path. Stops the case when murl cannot be found.
process::Command hook_idle_command(const std::filesystem::path& home,
                                   std::string_view override_version);

// `murl version-remind`, to which a case adds its own arguments. The child gets QOB_HOME, HOME
// and USERPROFILE set to `home` and QOB_TRAMPOLINE_GUARD to "1" and otherwise inherits the
// environment unchanged. Stops the case when murl cannot be found.
process::Command version_remind_command(const std::filesystem::path& home);

inline constexpr std::string_view kHookIdleLabel = "murl hook-idle subprocess";
inline constexpr std::string_view kVersionRemindLabel = "murl version-remind subprocess";

// How much of each of the tool's outputs a run keeps: the rest is read to its end, counted and
// looked at for white space, but not kept, so that a tool writing without end costs the suite no
// more memory than this.
inline constexpr std::size_t kKeptOutputBytes = std::size_t{1} << 20;

// Whether the tool's standard output holds nothing but Unicode white space: the kept part
// trimmed, and every byte of what was left out.
bool stdout_is_blank(const process::RunOutput& output);

// A stream of a run as messages show it: decoded as every judgement decodes it, then, when the run
// left part of it out, on a line of its own "[the first K of N bytes; the other M were not kept,
// and are only white space]" ("are not only white space").
std::string shown_stdout(const process::RunOutput& output);
std::string shown_stderr(const process::RunOutput& output);

// What a failed case shows before its report about the run of the tool it made last (see
// caserun::note_for_failure): "<label> ended with exit status: 3; its standard error:\n<text>"
// (its last line end dropped), or "...; its standard error was empty".
std::string what_the_tool_said(std::string_view label, const process::RunOutput& output);

// Runs `command` bounded by the deadline VERSION_CHANGELOG_TOOL_TIMEOUT gives, if any
// (tool_timeout.h), and keeping kKeptOutputBytes of each output, and gives the run's output. The
// case stops with "<label>: <why it could not start, be waited for or have what it left ended>",
// or, when the deadline cut the run short, with overrun_report; the tool and whatever it left
// running have been ended by then. A run that came to its own end but left processes running, ended
// with it, writes left_running_note to the case's standard error, and the case goes on; a run that
// came to its end leaves what_the_tool_said as the case's note for its failure.
process::RunOutput run_or_stop(const process::Command& command, std::string_view label);

// Values and steps shared by the idle-hook cases, so that each case reads as its judgements.
// The version murl is told it runs as, and the one a sentinel one step behind records.
inline constexpr std::string_view kCurrentVersion = "1.10.10";
inline constexpr std::string_view kPreviousVersion = "1.10.9";

// The perch whose info.json records the session of kSessionPayload.
inline constexpr std::string_view kPerchId = "test-murl";

// Stop-hook payloads, sent as these exact bytes with no line end.
inline constexpr std::string_view kSessionPayload = R"({"session_id":"test-session"})";
inline constexpr std::string_view kEmptyPayload = "{}";
inline constexpr std::string_view kStopHookActivePayload =
    R"({"session_id":"test-session","stop_hook_active":true})";
inline constexpr std::string_view kLiveSessionPayload = R"({"session_id":"test-session-live"})";

// make_perch(murl_id), write_changelog and write_sentinel(sentinel_version), all in `home`.
void lay_out_perch_and_sentinel(const std::filesystem::path& home, std::string_view murl_id,
                                std::string_view sentinel_version);

// Runs `command` with the payload on standard input; stops the case when it cannot run.
process::RunOutput run_idle_hook(process::Command command, std::string_view payload);

// hook_idle_command(home, kCurrentVersion) run with the payload.
process::RunOutput run_idle_hook(const std::filesystem::path& home, std::string_view payload);

// The directories under home/murlery in listing order; entries that cannot be read and entries
// that are no directories are left out, and a murlery that cannot be listed gives none.
std::vector<std::filesystem::path> perch_directories(const std::filesystem::path& home);

}  // namespace version_changelog
