// A tool that writes without end costs the suite a bounded part of its output: the suite keeps
// the first mebibyte of each stream, reads the rest to its end without keeping it, and shows the
// part with a note of what was left out. Whether standard output is blank is still judged on
// every byte.
#include <sys/resource.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "process/left_out.h"
#include "selfcheck/suite_run.h"

namespace selfcheck {
namespace {

constexpr std::size_t kFloodBytes = std::size_t{64} << 20;  // what each flood fault writes
constexpr std::size_t kKeptBytes = std::size_t{1} << 20;    // what the suite keeps of a stream
// The peak memory a suite run may reach while 64 MiB pass through it: a few times what it keeps,
// far below the flood itself.
constexpr long kPeakLimitKib = 64L * 1024;

constexpr std::string_view kCase = "sentinel_equal_no_emit";
constexpr std::string_view kMessage = "match must produce no stdout (hotfix-260517-6om); got: ";

// The first bytes of `unit` repeated, as many as the suite keeps, cut back to a whole character.
std::string kept_of(std::string_view unit) {
  std::string bytes;
  while (bytes.size() < kKeptBytes) bytes += unit;
  bytes.resize(kKeptBytes);
  bytes.resize(process::complete_utf8_prefix(bytes));
  return bytes;
}

// The highest peak memory of any process this one has waited for, the suite runs included.
long children_peak_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss;
}

struct Row {
  std::string_view fault;
  std::optional<std::string> report;  // none: the case must pass
};

void check_flood(const Row& row) {
  const std::array cases = {kCase};
  const SuiteRun run = run_suite(row.fault, cases);
  const std::string label(row.fault);
  const long peak = children_peak_kib();
  CHECK_EQ(run.exit_code, row.report ? 101 : 0,
           label + ": exit status; standard error: " + run.errors.substr(0, 2000));
  CHECK_MSG(peak < kPeakLimitKib, label + ": the suite's peak memory was " + std::to_string(peak) +
                                      " KiB while the tool wrote " +
                                      std::to_string(kFloodBytes >> 20) + " MiB");
  if (!row.report) return;
  CHECK_MSG(run.output.size() < 2 * kKeptBytes,
            label + ": the suite's report is " + std::to_string(run.output.size()) + " bytes");
  const std::string report =
      caserun::require_some(failure_report(run.output, kCase), label + ": no report");
  // Where they part says more than two mebibytes in a message.
  std::size_t at = 0;
  while (at < report.size() && at < row.report->size() && report[at] == (*row.report)[at]) ++at;
  CHECK_MSG(report == *row.report, label + ": the report parts from the expected one at byte " +
                                       std::to_string(at) + " of " + std::to_string(report.size()) +
                                       ":\n" + report.substr(at > 100 ? at - 100 : 0, 300) +
                                       "\nexpected:\n" +
                                       row.report->substr(at > 100 ? at - 100 : 0, 300));
}

}  // namespace

CASERUN_CASE("flood::a_flood_of_standard_output_is_kept_in_part_and_shown_with_a_note") {
  const std::string kept = kept_of("y\n");
  check_flood({"stdout_flood", std::string(kMessage) + kept + "[the first " +
                                   std::to_string(kept.size()) + " of " +
                                   std::to_string(kFloodBytes) + " bytes; the other " +
                                   std::to_string(kFloodBytes - kept.size()) +
                                   " were not kept, and are not only white space]"});
}

CASERUN_CASE("flood::a_flood_of_white_space_is_blank") {
  check_flood({"blank_stdout_flood", std::nullopt});
}

CASERUN_CASE("flood::a_letter_after_a_flood_of_white_space_is_seen") {
  const std::string kept = kept_of(" \t\n\xE3\x80\x80\r\n");
  check_flood({"letter_after_blank_stdout_flood",
               std::string(kMessage) + kept + "[the first " + std::to_string(kept.size()) + " of " +
                   std::to_string(kFloodBytes + 1) + " bytes; the other " +
                   std::to_string(kFloodBytes + 1 - kept.size()) +
                   " were not kept, and are not only white space]"});
}

}  // namespace selfcheck
