// What running the selected cases gave, and the reporters that print it: the results and counts
// of a run, the seconds as reports print them, and the reporter interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "caserun/case.h"
#include "caserun/options.h"

namespace caserun {

// What running the selected cases gave: one CaseResult per case, and the counts of the run.
enum class Verdict { passed, failed, ignored };

struct CaseResult {
  std::string_view name;
  Kind kind = Kind::unit_check;
  Verdict verdict = Verdict::ignored;
  // What the case wrote through out() and err(), when captured; for a failed case, its note for
  // the failure (note_for_failure) last.
  std::string output{};
  std::string failure{};  // a failed case's report, headed by where it failed
  double seconds = 0;
};

struct Summary {
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t ignored = 0;
  std::size_t filtered_out = 0;
  double seconds = 0;
};

// What a failed case shows: its captured output, ended by a newline when it lacks one, then its
// report, last and as the case made it.
std::string shown_output(const CaseResult& result);

// Seconds as reports print them: fixed-point, a set number of digits after the point.
// fixed_decimals(1.234, 2) is "1.23"; never an exponent.
std::string fixed_decimals(double value, int digits_after_point);

// The report of a run in one of the output formats. The runner calls a reporter from one thread
// at a time: suite_started first, then case_started and case_finished for each case (ignored
// cases first, in name order; the others as they start and finish), case_running_long at most
// once for a case between those two, and suite_finished last.
// Reporters write to the process's standard output through the console.

// What the formats add to their report when asked.
struct ReportStyle {
  bool colour = false;  // pretty, terse: verdicts and the result word in colour (colour.h)
  // pretty, terse: the passed cases' captured output after the run; json, junit: with each case
  bool show_output = false;
  bool report_time =
      false;  // pretty: each result line ends with the case's time; json: in its event
  // pretty, terse: standard output is a terminal, where what cases wrote is shown escaped
  bool terminal = false;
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
std::unique_ptr<Reporter> make_json_reporter(const ReportStyle& style);
std::unique_ptr<Reporter> make_junit_reporter(std::string_view suite_name,
                                              const ReportStyle& style);

// --list --format json: the discovery events, one line each, of these cases.
std::string json_listing(std::span<const Case> cases);

}  // namespace caserun
