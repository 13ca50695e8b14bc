// Demo cases for every way a case can end besides the report forms: passing (with output and a
// note for a failure that stay hidden), ignored, expected to fail, and throwing something other
// than a failure.
#include <stdexcept>

#include "caserun/check.h"
#include "caserun/output.h"
#include "caserun/registry.h"

CASERUN_CASE("demo::throws_runtime_error") { throw std::runtime_error("boom"); }

CASERUN_CASE("demo::passes") {
  caserun::out() << "passing case output\n";
  caserun::err() << "passing case error output\n";
  caserun::note_for_failure("noted, but the case passes");
}

CASERUN_CASE("demo::throws_int") { throw 42; }

CASERUN_CASE("demo::passes_too") {}

CASERUN_IGNORED_CASE("demo::ignored") { caserun::out() << "ignored case ran\n"; }

CASERUN_SHOULD_FAIL_CASE("demo::should_fail_but_passes") {}

CASERUN_SHOULD_FAIL_CASE("demo::should_fail_and_fails") { CHECK(false); }
