/*
 * Clocks on one thread form a stack linked through outer_, and the free functions act on the
 * innermost one, which they find through current_clock.
 */
#include "caserun/case_clock.h"

#include <utility>

namespace caserun {
namespace {

thread_local CaseClock* current_clock = nullptr;

}  // namespace

CaseClock::CaseClock(Changed changed)
    : start_(Clock::now()), changed_(std::move(changed)), outer_(current_clock) {
  current_clock = this;
}

// Clocks must be destroyed on their own thread in reverse order of construction, or current_clock
// would point at a dead one.
CaseClock::~CaseClock() { current_clock = outer_; }

double CaseClock::seconds() const {
  return std::chrono::duration<double>(Clock::now() - start_).count();
}

void own_work_waits() {
  CaseClock* clock = current_clock;
  if (clock == nullptr || clock->restarted_once_) return;
  if (clock->changed_) clock->changed_(std::nullopt);
}

void own_work_starts() {
  CaseClock* clock = current_clock;
  if (clock == nullptr || clock->restarted_once_) return;
  clock->restarted_once_ = true;
  clock->start_ = CaseClock::Clock::now();
  if (clock->changed_) clock->changed_(clock->start_);
}

}  // namespace caserun
