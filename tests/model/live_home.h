// The real home a history runs on, and the real murl (BIN_EXE_murl) run there as its host runs
// it: perches whose instances are real processes, Stops alone, at once, killed, failed or slowed
// at a chosen system call (strace's inject), version-remind and murl status; and looks at what
// the runs left.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "caserun/temp_dir.h"
#include "delivery_model.h"
#include "home_plan.h"
#include "test_support/home_fixture.h"

namespace model {

// Where strace's inject stops or fails a run: the `when`-th call of `call`, killed (no errno),
// failed with `error`, or every call of it slowed by `delay_us` before it enters.
struct Fault {
  std::string call;
  int when = 1;
  std::string error;
  int delay_us = 0;
};

// "killed at rename #2", "failed with EIO at fsync #1", "each openat slowed".
std::string describe(const Fault& fault);

class LiveHome {
 public:
  explicit LiveHome(const Plan& plan);
  ~LiveHome();
  LiveHome(const LiveHome&) = delete;
  LiveHome& operator=(const LiveHome&) = delete;

  void make_perch(const PerchPlan& perch);
  void set_ready(const PerchPlan& perch, bool ready) const;
  void rename(const PerchPlan& perch, const std::string& to) const;
  void move_out(const PerchPlan& perch);
  void remove(const PerchPlan& perch);
  void damage(const PerchPlan& perch);
  void crash(const PerchPlan& perch);
  // The record's pid now names a live process that is not its instance: one started long after
  // the record says the instance did, or pid 1.
  void reuse_pid(const PerchPlan& perch, bool pid_one);
  void crowd(int perches);
  void set_read_only(bool read_only) const;

  // One Stop of `session`, under `fault` when given; judged against the model.
  void stop(const Plan& plan, const std::string& session, const std::optional<Fault>& fault);
  void stops_at_once(const Plan& plan);
  // A Stop of `session` whose power goes after the call at `permille` of its way: of what it had
  // not synced, everything kept, nothing kept, or a share drawn from `seed` (`choice` 0, 1, 2),
  // as tests/hostile's power-loss model has it.
  void power_loss(const Plan& plan, const std::string& session, int permille, int choice,
                  std::uint64_t seed);
  void remind(const Plan& plan, const std::string& version, const std::optional<Fault>& fault);

  std::size_t runs() const { return runs_; }

 private:
  std::filesystem::path directory_of(const PerchPlan& perch) const;
  Seen look(const Plan& plan) const;
  Forecast status(const Plan& plan, const std::string& session);
  std::string outside() const;
  // Tells the model when `perch`, about to leave murlery or lose its spool, is the one a pending
  // delivery names, not marked committed: a notice in it is owed again.
  void forget_recorded_notice(const PerchPlan& perch);
  void write_record(const PerchPlan& perch, pid_t pid, const std::string& started) const;

  test_support::Home home_;
  caserun::TempDir away_;
  DeliveryModel model_;
  std::map<int, pid_t> instances_;  // perch id: its running instance
  std::vector<pid_t> others_;       // processes whose pids records name after a reuse
  std::vector<std::string> crowd_;  // the crowd's perch names
  std::map<int, long> frozen_;      // notices of damaged or moved-out perches, read once
  std::size_t runs_ = 0;
};

}  // namespace model
