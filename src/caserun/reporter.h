// The report of a run in one of the output formats. The runner calls a reporter from one thread
// at a time: suite_started first, then case_started and case_finished for each case (ignored
// cases first, in name order; the others as they start and finish), and suite_finished last.
// Reporters write to the process's standard output through the console.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "caserun/case_result.h"
#include "caserun/options.h"

namespace caserun {

class Reporter {
 public:
  virtual ~Reporter() = default;

  virtual void suite_started(std::size_t case_count) = 0;
  virtual void case_started(std::string_view /*name*/) {}
  virtual void case_finished(const CaseResult& result) = 0;
  // `results` holds every selected case in name order.
  virtual void suite_finished(std::span<const CaseResult> results, const Summary& summary) = 0;
};

// `suite_name` names the run where the format has room for it (junit).
std::unique_ptr<Reporter> make_reporter(Format format, std::string_view suite_name);

std::unique_ptr<Reporter> make_pretty_reporter();
std::unique_ptr<Reporter> make_terse_reporter();
std::unique_ptr<Reporter> make_json_reporter();
std::unique_ptr<Reporter> make_junit_reporter(std::string_view suite_name);

}  // namespace caserun
