// The case frame: the lock, the environment guard and the sandbox, released on every way out.
#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "selfcheck/failure_of.h"
#include "selfcheck/scoped_environment.h"
#include "version_changelog/case_frame.h"

namespace {

namespace vc = version_changelog;
using selfcheck::ScopedEnvironment;
using selfcheck::shown;

// The order is a contract: entry i of every Values belongs to the variable at i here, and the rows
// and expected values below are written in this order.
constexpr std::array<const char*, 3> kGuarded = {"QOB_HOME", "CLAUDE_PLUGIN_ROOT",
                                                 "QOB_OVERRIDE_PKG_VERSION"};

using Values = std::array<std::optional<std::string>, 3>;

// A variable that is not set comes back as none, which stays distinct from one set to an empty
// text. Call it with ENV_LOCK held, since other cases change the same variables.
Values guarded_values() {
  Values values;
  for (std::size_t i = 0; i < kGuarded.size(); ++i)
    values[i] = ScopedEnvironment::current(kGuarded[i]);
  return values;
}

void check_values(const Values& actual, const Values& expected, std::string_view when) {
  for (std::size_t i = 0; i < kGuarded.size(); ++i) {
    CHECK_MSG(actual[i] == expected[i], std::string(when) + ": " + kGuarded[i] + " is " +
                                            shown(actual[i]) + ", expected " + shown(expected[i]));
  }
}

// Without an override the guard must unset the variable, not leave it alone: in the last row
// "9.9.9" is set before, none is expected while the guard is installed, and "9.9.9" again
// afterwards.
struct GuardRow {
  Values before;
  std::optional<std::string_view> override_version;
};

// Set, unset and raw (not UTF-8) values before; with and without an override.
const std::array kGuardRows = {
    GuardRow{{"/old/home", std::nullopt, "0.0.1"}, "1.10.10"},
    GuardRow{{std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
    GuardRow{{"/raw/\xFF\xFE", "/old/root", std::nullopt}, "1.10.10"},
    GuardRow{{std::nullopt, "/old/root", "9.9.9"}, std::nullopt},
};

CASERUN_CASE("env_guard::restores_every_variable_on_both_ways_out") {
  // The environment belongs to the whole process, so the lock is held across all eight passes,
  // four rows with two ways out. Declared first, it also outlives the ScopedEnvironment of each
  // pass.
  const vc::EnvLock::Hold hold = vc::ENV_LOCK.take();
  for (const GuardRow& row : kGuardRows) {
    for (const bool body_fails : {false, true}) {
      ScopedEnvironment environment;
      for (std::size_t i = 0; i < kGuarded.size(); ++i) environment.set(kGuarded[i], row.before[i]);
      // The guard lives inside this function, so it is gone by the time failure_of returns,
      // whether the body ended normally or stopped. Only then can the values be compared with
      // those from before.
      const std::optional<std::string> report = selfcheck::failure_of([&] {
        const vc::EnvGuard guard("/sandbox/home", "/sandbox/root", row.override_version);
        std::optional<std::string> expected_override;
        if (row.override_version) expected_override = std::string(*row.override_version);
        check_values(guarded_values(), {"/sandbox/home", "/sandbox/root", expected_override},
                     "while installed");
        if (body_fails) caserun::fail("the body stops");
      });
      // The empty optional is spelled out with its type because a text and a bare nullopt have no
      // common type for the conditional.
      CHECK_EQ(shown(report), shown(body_fails ? "the body stops" : std::optional<std::string>()),
               "the guard itself must not stop the case");
      check_values(guarded_values(), row.before, body_fails ? "after a failure" : "after a pass");
    }
  }
}

CASERUN_CASE("env_lock::stays_usable_after_a_failure_and_is_marked") {
  // A lock of its own, so that the mark this case provokes does not land on the ENV_LOCK that
  // other cases share.
  vc::EnvLock lock;
  { const vc::EnvLock::Hold hold = lock.take(); }
  CHECK_MSG(!lock.poisoned(), "a release after a pass must not poison the lock");

  const std::optional<std::string> report = selfcheck::failure_of([&] {
    const vc::EnvLock::Hold hold = lock.take();
    caserun::fail("stops while holding the lock");
  });
  CHECK(report.has_value());
  CHECK_MSG(lock.poisoned(), "a release during a failure must poison the lock");

  // Would block for good if the failed holder had not released it.
  const vc::EnvLock::Hold hold = lock.take();
  CHECK_MSG(lock.poisoned(), "taking a poisoned lock must not clear the mark");
}

CASERUN_CASE("case_frame::releases_guard_sandbox_and_lock_when_the_body_fails") {
  Values before;
  {
    // Released again before the frame is built: the frame takes ENV_LOCK itself and would wait
    // forever for a hold kept by this same thread.
    const vc::EnvLock::Hold hold = vc::ENV_LOCK.take();
    before = guarded_values();
  }
  // Kept outside the body so that the path is still known once the frame is gone and its removal
  // can be checked.
  std::filesystem::path sandbox;
  const std::optional<std::string> report = selfcheck::failure_of([&] {
    const vc::CaseFrame frame("1.10.10");
    sandbox = frame.sandbox();
    // One sandbox serves as both QOB_HOME and CLAUDE_PLUGIN_ROOT.
    check_values(guarded_values(), {sandbox.string(), sandbox.string(), "1.10.10"},
                 "inside the frame");
    CHECK(std::filesystem::is_directory(sandbox));
    caserun::fail("the body stops");
  });
  CHECK_EQ(shown(report), shown("the body stops"), "the frame must pass the body's stop on");
  CHECK_MSG(!std::filesystem::exists(sandbox), "sandbox left behind: " + sandbox.string());

  // Taking the lock again shows the frame freed it.
  const vc::EnvLock::Hold hold = vc::ENV_LOCK.take();
  check_values(guarded_values(), before, "after the frame");
}

CASERUN_CASE("case_frame::holds_env_lock_for_its_whole_life") {
  std::atomic<bool> waiting{false};
  std::atomic<bool> frame_over{false};
  // Needs no atomic: the other thread writes it, and this one reads it only after join().
  bool entered_after_frame = false;
  // Declared outside the frame's block because it can be joined only after the frame has ended. A
  // join inside would wait for a thread that is itself waiting for the frame's lock.
  std::thread other_case;
  {
    const vc::CaseFrame frame("1.10.10");
    other_case = std::thread([&] {
      // Set just before the thread asks for the lock, so the frame is not ended until the thread
      // is about to compete for it.
      waiting.store(true);
      const vc::EnvLock::Hold hold = vc::ENV_LOCK.take();
      entered_after_frame = frame_over.load();
    });
    while (!waiting.load()) std::this_thread::yield();
    // Set while the frame still holds the lock. If it were set after the block, the thread could
    // take the freed lock first, read false and fail the case although the frame had kept its
    // hold.
    frame_over.store(true);
  }
  other_case.join();
  CHECK_MSG(entered_after_frame, "another case took ENV_LOCK while the frame was alive");
}

}  // namespace
