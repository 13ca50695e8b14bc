// What running the selected cases gave: one CaseResult per case, and the counts of the run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "caserun/case.h"

namespace caserun {

enum class Verdict { passed, failed, ignored };

struct CaseResult {
  std::string_view name;
  Kind kind = Kind::unit_check;
  Verdict verdict = Verdict::ignored;
  std::string output{};   // what the case wrote through out() and err(), when captured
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
// report.
std::string shown_output(const CaseResult& result);

}  // namespace caserun
