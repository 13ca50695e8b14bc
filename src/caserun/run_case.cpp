/*
 * Turns one case into a CaseResult: `call` runs its function and turns an exception into report
 * text, and `run_case` puts the clock and output capture around that, then sets the verdict. A
 * std::bad_alloc thrown while a report is being built escapes to the runner's worker, which
 * records the case as failed.
 */
#include "caserun/run_case.h"

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "caserun/check.h"
#include "caserun/output.h"

namespace caserun {
namespace {

std::string failed_at(std::string_view name, const Location& where) {
  return "case '" + std::string(name) + "' failed at " + where.file + ":" +
         std::to_string(where.line) + ":\n";
}

std::string failed(std::string_view name) { return "case '" + std::string(name) + "' failed:\n"; }

// The report of how the case failed, or none when it returned.
std::optional<std::string> call(const Case& entry) {
  // std::bad_alloc derives from std::exception, so its handler must stay ahead of the general one
  // to give "out of memory".
  try {
    entry.function();
    return std::nullopt;
  } catch (const Failure& failure) {
    return failed_at(entry.name, failure.where()) + failure.report();
  } catch (const std::bad_alloc&) {
    return failed(entry.name) + "out of memory";
  } catch (const std::exception& exception) {
    return failed(entry.name) + "unexpected exception: " + exception.what();
  } catch (...) {
    return failed(entry.name) + "unexpected exception";
  }
}

}  // namespace

CaseResult run_case(const Case& entry, CaseOutput::Mode mode, CaseClock::Changed changed) {
  CaseResult result{.name = entry.name, .kind = entry.kind};
  const CaseClock clock(std::move(changed));
  std::optional<std::string> failure;
  {
    const CaseOutput output(mode);
    failure = call(entry);
    // Written as the case's own output, before the report: the report stays the case's text.
    if (failure && !entry.should_fail && !output.note().empty()) err() << output.note() << '\n';
    // Read after the note is written and while `output` still exists, or the result would lack the
    // note.
    result.output = output.captured();
  }
  result.seconds = clock.seconds();

  // An expected failure's report is dropped: a should_fail case that throws passes with `failure`
  // empty, its output kept.
  if (entry.should_fail) {
    result.verdict = failure ? Verdict::passed : Verdict::failed;
    if (!failure) result.failure = "note: case did not fail as expected";
    return result;
  }
  result.verdict = failure ? Verdict::failed : Verdict::passed;
  if (failure) result.failure = std::move(*failure);
  return result;
}

CaseResult ignored_result(const Case& entry) {
  return CaseResult{.name = entry.name, .kind = entry.kind, .verdict = Verdict::ignored};
}

}  // namespace caserun
