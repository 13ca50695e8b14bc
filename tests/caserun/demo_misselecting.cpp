// caserun_demo_misselecting: three passing cases under a runner whose selection can be made to go
// wrong as a fault in it would, so that the checks can watch a CTest registration catch it.
// CASERUN_DEMO_MISSELECT=none runs as if no case had been registered (every filter selects
// nothing), =twice as if each had been registered twice (a filter selects two); unset, the runner
// is the one every check executable has.
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "caserun/registry.h"
#include "caserun/runner.h"

CASERUN_CASE("misselect::first") {}
CASERUN_CASE("misselect::second") {}
CASERUN_CASE("misselect::third") {}

int main(int argc, char** argv) {
  const std::span<const caserun::Case> cases = caserun::registered_cases();
  const char* fault = std::getenv("CASERUN_DEMO_MISSELECT");
  if (fault == nullptr) return caserun::run(cases, argc, argv);
  if (std::string_view(fault) == "none") return caserun::run({}, argc, argv);
  std::vector<caserun::Case> twice(cases.begin(), cases.end());
  twice.insert(twice.end(), cases.begin(), cases.end());
  return caserun::run(twice, argc, argv);
}
