// One run of the suite version_changelog against murl_faulty, both found next to the running
// executable, and what the stand-in recorded while the suite ran it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace selfcheck {

struct SuiteRun {
  int exit_code = -1;
  std::string output;  // the suite's standard output, where its reports go
  std::string errors;  // its standard error
  // Recorded by murl_faulty: the sandbox of each of its runs, in order, and of the last run the
  // newest version-change notice it left (none when it left none) and its standard error.
  std::vector<std::filesystem::path> homes;
  std::optional<std::string> body;
  std::string tool_errors;
  // Recorded by murl_faulty: every process a fault left going, the hung run itself included.
  std::vector<pid_t> processes;
  std::filesystem::path tool;  // murl_faulty
};

struct SuiteOptions {
  bool nocapture = false;    // case output straight to the suite's streams
  bool show_output = false;  // the passed cases' output in the suite's report too
  // Where the suite runs; none: this process's working directory.
  std::optional<std::filesystem::path> working_directory = std::nullopt;
  // VERSION_CHANGELOG_TOOL_TIMEOUT for the suite; none: unset, its runs of the tool unbounded.
  std::optional<int> tool_timeout_seconds = std::nullopt;
};

// How long the suite may take past the deadline of the tool's run: the run of one or two cases
// and the ending of what the tool left.
inline constexpr int kSuiteMarginSeconds = 3;
// How long the suite may take when its runs of the tool have no deadline: far above the slowest
// fault's run.
inline constexpr std::chrono::seconds kSuiteLimitWithoutToolDeadline{100};

// Runs `version_changelog --exact <cases...> --test-threads 1` with BIN_EXE_murl naming
// murl_faulty and MURL_FAULT set to `fault` ("none" leaves it unset). Stops the case when the
// suite cannot be run, or when it has not ended within the tool's deadline and
// kSuiteMarginSeconds (kSuiteLimitWithoutToolDeadline without one): then with what it had
// printed.
SuiteRun run_suite(std::string_view fault, std::span<const std::string_view> cases,
                   const SuiteOptions& options = {});

// How many cases the suite's registry holds, as its terse listing names them. Stops the case when
// the suite cannot list them.
std::size_t suite_case_count();

// The report of `case_name` in the suite's failures section: the text after its line
// "case '<name>' failed at <file>:<line>:", up to the end of its block. None when it has none.
std::optional<std::string> failure_report(std::string_view output, std::string_view case_name);

// The executable `name` beside the running one (the suite, murl, murl_faulty are built together).
// Stops the case when the running one's path is unknown.
std::filesystem::path sibling(std::string_view name);

// Whether process `pid` is gone, reaped as well: a zombie still answers.
bool gone(pid_t pid);

// The processes murl_faulty recorded as left going in `record` (its MURL_FAULT_RECORD directory),
// in the order it recorded them; a line it is still writing is not read yet.
std::vector<pid_t> recorded_processes(const std::filesystem::path& record);

// `pattern` with {home}, {body} and {stderr} filled in from the run's record (the last home),
// {left} with the processes recorded left running, named as the suite names those it killed
// (in increasing order of their numbers, each "process N (murl_faulty)"), and {tool} with
// murl_faulty's path, in one pass: filled-in text is not scanned again. Stops the case when the
// record lacks one.
std::string fill_record(std::string_view pattern, const SuiteRun& run);

}  // namespace selfcheck
