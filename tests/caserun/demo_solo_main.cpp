// main() of caserun_demo_solo: the runner as every check executable has it, except that a case
// is named as running long after 200 ms instead of a minute (the notice's text still says 60 s).
#include <chrono>

#include "caserun/registry.h"
#include "caserun/runner.h"

int main(int argc, char** argv) {
  const caserun::RunnerSettings settings{.long_running_notice = std::chrono::milliseconds(200),
                                         .prepare_run = nullptr,
                                         .cases_at_once = std::nullopt};
  return caserun::run(caserun::registered_cases(), argc, argv, settings);
}
