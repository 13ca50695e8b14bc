// The report of a run in one of the output formats. The runner calls a reporter from one thread
// at a time: suite_started first, then case_started and case_finished for each case (ignored
// cases first, in name order; the others as they start and finish), case_running_long at most
// once for a case between those two, and suite_finished last.
// Reporters write to the process's standard output through the console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "caserun/case_result.h"
#include "caserun/options.h"

namespace caserun {

// What the text formats add to their report when asked; json and junit take none of it.
struct ReportStyle {
  bool colour = false;       // pretty: verdict words in colour (colour.h)
  bool show_output = false;  // pretty, terse: the passed cases' captured output after the run
  bool report_time = false;  // pretty: each result line ends with the case's time
};

class Reporter {
 public:
  virtual ~Reporter() = default;

  // `shuffle_seed` is the seed of a shuffled run, for the report to name.
  virtual void suite_started(std::size_t case_count, std::optional<std::uint64_t> shuffle_seed) = 0;
  virtual void case_started(std::string_view /*name*/) {}
  // The case has been running for as long as the runner lets pass unremarked.
  virtual void case_running_long(std::string_view /*name*/) {}
  virtual void case_finished(const CaseResult& result) = 0;
  // `results` holds every selected case in name order.
  virtual void suite_finished(std::span<const CaseResult> results, const Summary& summary) = 0;
};

// `suite_name` names the run where the format has room for it (junit).
std::unique_ptr<Reporter> make_reporter(Format format, std::string_view suite_name,
                                        const ReportStyle& style);

std::unique_ptr<Reporter> make_pretty_reporter(const ReportStyle& style);
std::unique_ptr<Reporter> make_terse_reporter(const ReportStyle& style);
std::unique_ptr<Reporter> make_json_reporter();
std::unique_ptr<Reporter> make_junit_reporter(std::string_view suite_name);

}  // namespace caserun
