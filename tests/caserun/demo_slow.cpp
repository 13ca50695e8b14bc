// Demo cases that run well past caserun_demo_solo's long-running notice, then pass: one working
// all along, and one that spends that time waiting for a lock another case holds, and says when
// its own work starts (case_clock.h).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "caserun/case_clock.h"
#include "caserun/registry.h"

namespace {

// Seven times the notice's wait: long enough for it to come once, whatever the machine's load.
constexpr auto kLongerThanTheNotice = std::chrono::milliseconds(1400);

std::mutex shared_lock;
std::mutex holding_mutex;
std::condition_variable holding_changed;
bool holding = false;

}  // namespace

CASERUN_CASE("slow::outlasts_the_long_running_notice") {
  std::this_thread::sleep_for(kLongerThanTheNotice);
}

CASERUN_CASE("slow::holds_the_shared_lock") {
  const std::scoped_lock lock(shared_lock);
  caserun::own_work_starts();
  {
    const std::scoped_lock holding_lock(holding_mutex);
    holding = true;
  }
  holding_changed.notify_all();
  std::this_thread::sleep_for(kLongerThanTheNotice);
}

// Run alone, it finds no holder within the bound and takes the lock at once; beside the holder,
// it waits for the lock as long as the holder holds it.
CASERUN_CASE("slow::waits_for_the_shared_lock") {
  {
    std::unique_lock holding_lock(holding_mutex);
    holding_changed.wait_for(holding_lock, std::chrono::seconds(3), [] { return holding; });
  }
  caserun::own_work_waits();
  const std::scoped_lock lock(shared_lock);
  caserun::own_work_starts();
}
