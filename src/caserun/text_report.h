// The parts the pretty and terse formats share: the count line, the sections of captured output
// and the closing result line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "caserun/reporter.h"

namespace caserun {

// "running N tests" ("running 1 test"), and " (shuffle seed: S)" when the run is shuffled,
// without a line end.
std::string running_line(std::size_t case_count, std::optional<std::uint64_t> shuffle_seed);

// "\nfailures:\n\n", then for each failed case "---- NAME stdout ----\n", its output and report and
// an empty line, then "failures:\n" and the names, one "    NAME\n" each; empty when nothing
// failed. `results` must be in name order. For a `terminal`, output and reports are shown
// terminal_safe.
std::string failures_section(std::span<const CaseResult> results, bool terminal);

// For --show-output: "\nsuccesses:\n\n", the captured output of each passed case in the failures
// section's form (a case that wrote nothing has no block), then "successes:\n" and the names of
// every passed case. `results` must be in name order. For a `terminal`, as failures_section.
std::string successes_section(std::span<const CaseResult> results, bool terminal);

// `text` with its control characters but line feed and tab escaped as debug forms escape them
// (\r, \0, \u{1b}, C1 controls such as \u{9b} included) and bytes that are not UTF-8 replaced
// by U+FFFD: what a case wrote cannot move the cursor, retitle the window or ring the bell.
std::string terminal_safe(std::string_view text);

// "test NAME has been running for over 60 seconds\n", the Rust harness's notice about a case that
// runs long.
std::string long_running_line(std::string_view name);

// "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in
// 0.01s\n\n", with FAILED for ok when a case failed; with `colour`, the word ok or FAILED in the
// colour of its verdict.
std::string result_line(const Summary& summary, bool colour);

// `text` in the colour of `verdict` (colour.h) when `colour` holds, else as it is.
std::string dressed(std::string_view text, Verdict verdict, bool colour);

}  // namespace caserun
