// Demo cases that tell how many cases run at once. They are ignored, so that only a run that
// asks for them (with --ignored and a thread count) takes them.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "caserun/check.h"
#include "caserun/registry.h"

namespace {

std::mutex meeting_mutex;
std::condition_variable meeting_changed;
int arrived = 0;

// Passes only when both meet_ cases are running at the same time. The wait is bounded so that a
// runner that takes them one after the other fails them instead of hanging.
void meet_the_other() {
  std::unique_lock lock(meeting_mutex);
  ++arrived;
  meeting_changed.notify_all();
  const bool met =
      meeting_changed.wait_for(lock, std::chrono::seconds(20), [] { return arrived >= 2; });
  CHECK_MSG(met, "the other meet_ case never ran alongside this one");
}

std::atomic<int> running_serial_cases{0};

// Fails when another serial_ case runs at the same time. The pause only widens the window in
// which an overlapping case would be seen; passing does not depend on it.
void run_alone() {
  const int others = running_serial_cases.fetch_add(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  running_serial_cases.fetch_sub(1);
  CHECK_MSG(others == 0, "another serial_ case ran at the same time");
}

}  // namespace

CASERUN_IGNORED_CASE("threads::meet_a") { meet_the_other(); }
CASERUN_IGNORED_CASE("threads::meet_b") { meet_the_other(); }
CASERUN_IGNORED_CASE("threads::serial_a") { run_alone(); }
CASERUN_IGNORED_CASE("threads::serial_b") { run_alone(); }
CASERUN_IGNORED_CASE("threads::serial_c") { run_alone(); }
