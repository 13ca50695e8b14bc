// A demo case that runs well past caserun_demo_solo's long-running notice, then passes.
#include <chrono>
#include <thread>

#include "caserun/registry.h"

CASERUN_CASE("slow::outlasts_the_long_running_notice") {
  // Seven times the notice's wait: long enough for it to come once, whatever the machine's load.
  std::this_thread::sleep_for(std::chrono::milliseconds(1400));
}
