// The process-wide list of cases that executables built on caserun_main run. A case is defined
// and registered in one go, at namespace scope in the executable's own sources:
//
//   CASERUN_CASE("semver::orders_prerelease") { CHECK(parse("1.0.0-rc.1") < parse("1.0.0")); }
//   CASERUN_IGNORED_CASE("notes::print_reference") { ... }     // runs only when asked for
//   CASERUN_SHOULD_FAIL_CASE("check::reports_mismatch") { ... } // passes only when it fails
//
// The name is the case's full name as filters, listings and reports show it. Registration
// happens while static objects are built, before main(); cases in a static library the executable
// does not otherwise use are left out by the linker, so keep them in the executable's sources.
#pragma once

#include <span>

#include "caserun/case.h"

namespace caserun {

// Adds a case to the list; meant to be a static object.
class Registration {
 public:
  explicit Registration(const Case& entry);
};

// The registered cases in the order they were registered (run() sorts them by name).
std::span<const Case> registered_cases();

}  // namespace caserun

#define CASERUN_CONCAT_INNER_(a, b) a##b
#define CASERUN_CONCAT_(a, b) CASERUN_CONCAT_INNER_(a, b)

#define CASERUN_DEFINE_CASE_(case_name, is_ignored, is_should_fail, case_function)     \
  static void case_function();                                                         \
  static const ::caserun::Registration CASERUN_CONCAT_(                                \
      case_function, _registration){::caserun::Case{.name = (case_name),               \
                                                    .function = &(case_function),      \
                                                    .ignored = (is_ignored),           \
                                                    .should_fail = (is_should_fail)}}; \
  static void case_function()

#define CASERUN_CASE(name) \
  CASERUN_DEFINE_CASE_(name, false, false, CASERUN_CONCAT_(caserun_case_, __COUNTER__))
#define CASERUN_IGNORED_CASE(name) \
  CASERUN_DEFINE_CASE_(name, true, false, CASERUN_CONCAT_(caserun_case_, __COUNTER__))
#define CASERUN_SHOULD_FAIL_CASE(name) \
  CASERUN_DEFINE_CASE_(name, false, true, CASERUN_CONCAT_(caserun_case_, __COUNTER__))
