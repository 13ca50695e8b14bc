// What a home's ordinary life does to a delivery: a spool damaged beside the others, a
// `version-remind` killed half-way, a perch whose recorded process is gone and its pid reused.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "damaged_spool.h"
#include "murl_run.h"
#include "process/command.h"
#include "read_only_directory.h"
#include "test_support/home_fixture.h"
#include "test_support/spool.h"

namespace {

namespace fs = std::filesystem;
using hostile::file_snapshot;

constexpr std::string_view kToken = "00112233445566778899aabbccddeeff";

void stop(const test_support::Home& home, std::string_view session, const std::string& label,
          const std::vector<std::string>& murl = {}) {
  hostile::run_as_host(
      hostile::hook_idle_command(home.path(), home.path(),
                                 R"({"session_id":")" + std::string(session) + R"("})", murl),
      label);
}

std::string sentinel(const test_support::Home& home) {
  return hostile::snapshot(home.path() / hostile::kSentinelName);
}

// A spool that can never take a notice holds back no other session's: whichever session stops
// first, the change reaches the first healthy perch to stop, once.
CASERUN_CASE("hostile::a_damaged_spool_holds_back_no_other_session") {
  const struct {
    std::string_view label;
    bool recorded_before = false;  // an earlier run recorded a delivery into the damaged perch
  } rows[] = {{"the damaged perch's session stops first"},
              {"a delivery into the damaged perch is recorded", true}};
  for (const auto& row : rows) {
    const std::string label(row.label);
    const test_support::Home home;
    home.add_perch("bad", test_support::perch_record("s-bad"));
    home.add_perch("good", test_support::perch_record("s-good"));
    hostile::damage_spool(home, "bad");
    home.write(hostile::kSentinelName, hostile::kOldSentinel);
    if (row.recorded_before) {
      home.write(".murl-delivery", std::string(kToken) + "\n1.10.9\n1.10.10\nbad");
    }
    stop(home, "s-bad", label + ": the damaged perch's Stop");
    stop(home, "s-good", label + ": the other session's Stop");
    CHECK_EQ(home.version_change_rows("good"), 1, label + ": notices in the healthy perch");
    CHECK_EQ(sentinel(home), file_snapshot(hostile::kNewSentinel), label + ": the sentinel");
    CHECK_MSG(!home.exists(".murl-delivery"), label + ": the record is left");
  }
}

// A Stop was killed after the sentinel's rename: the record of a delivery that is done remains.
// `version-remind 1.10.9` is then killed at each of its renames and removals in turn: whatever it
// left, a sentinel that names 1.10.9 gets its one notice at the next Stop, and one that does not
// gets none.
CASERUN_CASE("hostile::version_remind_killed_anywhere_leaves_its_change_announced") {
  if (hostile::is_dynamically_linked(hostile::murl_path())) {
    std::cout << "not checkable here: murl is linked dynamically, strace's rows need the static\n";
    return;
  }
  // strace counts each call on its own: every call is killed at each of its first few times.
  std::vector<std::pair<std::string, int>> kills;
  for (const char* call : {"rename", "renameat", "renameat2", "unlink", "unlinkat"}) {
    for (int time = 1; time <= 3; ++time) kills.emplace_back(call, time);
  }
  for (const auto& [call, time] : kills) {
    const auto label = "killed at " + call + " #" + std::to_string(time);
    const test_support::Home home;
    home.add_perch("p", test_support::perch_record("s"));
    caserun::require_ok(
        caserun::require_ok(test_support::Spool::create(test_support::spool_path(home.path(), "p")))
            .execute(std::string(test_support::kMessagesTable) +
                         "CREATE TABLE delivered_once (key TEXT PRIMARY KEY) WITHOUT ROWID; "
                         "INSERT INTO messages (from_id, body) VALUES ('version-change', 'the "
                         "notice'); INSERT INTO delivered_once VALUES (?1)",
                     kToken));
    home.write(hostile::kSentinelName, hostile::kNewSentinel);
    home.write(".murl-delivery", std::string(kToken) + "\n1.10.9\n1.10.10\np");

    auto killed = hostile::murl_killed_at(call, ":when=" + std::to_string(time));
    process::Command remind(killed.front());
    killed.insert(killed.end(), {"version-remind", "1.10.9"});
    for (std::size_t i = 1; i < killed.size(); ++i) remind.arg(killed[i]);
    remind.env("QOB_HOME", home.path().string());
    (void)caserun::require_ok(remind.run(), label + ": version-remind");
    const bool reminded = sentinel(home) == file_snapshot(hostile::kOldSentinel);
    stop(home, "s", label + ": the next Stop");
    CHECK_EQ(home.version_change_rows("p"), reminded ? 2 : 1, label + ": notices");
    CHECK_EQ(sentinel(home), file_snapshot(hostile::kNewSentinel), label + ": the sentinel");
  }
}

std::int64_t notices_under(const test_support::Home& home, const fs::path& directory) {
  std::int64_t notices = 0;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    if (entry.path().filename() != "spool.db") continue;
    notices += home.version_change_rows(
        fs::relative(entry.path().parent_path(), home.path() / "murlery").string());
  }
  return notices;
}

// A Stop of s0 stops half-way, before its COMMIT or after it; its record names p0. p0 then leaves
// (renamed within murlery, moved out of it, or removed, spool and notice with it). Whatever the
// order, the change is announced exactly once over the home's life: a notice removed with its
// perch was given. The announcing run writes the record, commits, marks the record committed,
// renames the sentinel: renames #1, #2 and #3.
CASERUN_CASE("hostile::a_perch_that_leaves_gets_its_change_announced_once") {
  if (hostile::is_dynamically_linked(hostile::murl_path())) {
    std::cout << "not checkable here: murl is linked dynamically, strace's rows need the static\n";
    return;
  }
  const struct {
    std::string_view label;
    std::string_view call;
    std::string_view fault;
    bool committed;  // whether the notice is in p0 when the Stop ends
  } phases[] = {
      {"killed before its COMMIT", "fdatasync", "signal=KILL:when=1", false},
      {"killed at the sentinel's rename", "rename", "signal=KILL:when=3", true},
      {"failed with ENOSPC at the sentinel's rename", "rename", "error=ENOSPC:when=3", true},
  };
  const struct {
    std::string_view label;
    std::string_view to;  // p0's new path under the home; empty: removed
  } fates[] = {{"renamed within murlery", "murlery/p0-renamed"},
               {"renamed to a name before the others", "murlery/a-p0"},
               {"moved out of murlery", "kept/p0"},
               {"removed", ""}};
  for (const auto& phase : phases) {
    for (const auto& fate : fates) {
      const std::string label = std::string(phase.label) + ", then " + std::string(fate.label);
      const test_support::Home home;
      home.add_perch("p0", test_support::perch_record("s0"));
      home.add_perch("p1", test_support::perch_record("s1"));
      home.write(hostile::kSentinelName, hostile::kOldSentinel);
      (void)caserun::require_ok(
          hostile::hook_idle_command(home.path(), home.path(), R"({"session_id":"s0"})",
                                     hostile::murl_faulted_at(std::string(phase.call), phase.fault))
              .run(),
          label + ": the Stop that stops half-way");
      const auto given = home.version_change_rows("p0");
      CHECK_EQ(given, phase.committed ? 1 : 0, label + ": the notice committed in p0");
      CHECK_MSG(home.exists(".murl-delivery"), label + ": the record left");
      if (fate.to.empty()) {
        fs::remove_all(home.path() / "murlery/p0");
      } else {
        fs::create_directories((home.path() / fate.to).parent_path());
        fs::rename(home.path() / "murlery/p0", home.path() / fate.to);
      }
      const auto taken_away = fate.to.empty() ? given : 0;

      stop(home, "s1", label + ": the next Stop");
      stop(home, "s1", label + ": the Stop after it");
      CHECK_EQ(notices_under(home, home.path()) + taken_away, 1,
               label + ": notices given in the home");
      CHECK_EQ(sentinel(home), file_snapshot(hostile::kNewSentinel), label + ": the sentinel");
      CHECK_MSG(!home.exists(".murl-delivery"), label + ": the record is left");
    }
  }
}

std::string record_with_pid(std::string_view session, int pid) {
  return R"({"session_id":")" + std::string(session) + R"(","mode":"live","pid":)" +
         std::to_string(pid) + "}";
}

// A process that waits until it is killed, and is reaped then.
class Sleeper {
 public:
  Sleeper() : pid_(::fork()) {
    if (pid_ == 0) {
      ::pause();
      ::_exit(0);
    }
    CHECK_MSG(pid_ > 0, "fork");
  }
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;
  ~Sleeper() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  int pid() const { return pid_; }

 private:
  int pid_;
};

// The session crashed in perch a0 and was resumed in b1, whose instance runs. a0's recorded pid
// now names a process that is not its instance: one started after a0's record was written (a
// reused pid), or, for a murl that is not root, one it may not signal. The owner is b1.
CASERUN_CASE("hostile::a_reused_pid_is_no_running_instance") {
  const struct {
    std::string_view label;
    bool needs_unprivileged = false;
    bool reused = false;
  } rows[] = {{"a0's pid belongs to a process started after its record", false, true},
              {"a0's pid is one murl may not signal", true}};
  for (const auto& row : rows) {
    const std::string label(row.label);
    if (row.needs_unprivileged && ::geteuid() == 0) {
      std::cout << label << ": not checkable as root, which may signal every process\n";
      continue;
    }
    const test_support::Home home;
    home.add_perch("b1", record_with_pid("s", ::getpid()));
    home.add_perch("a0", record_with_pid("s", 1));
    std::optional<Sleeper> reuser;
    if (row.reused) {
      reuser.emplace();
      home.write("murlery/a0/info.json", record_with_pid("s", reuser->pid()));
      // The record was written a minute before the process started.
      const timespec earlier[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 60, 0}};
      CHECK(::utimensat(AT_FDCWD, (home.path() / "murlery/a0/info.json").c_str(), earlier, 0) == 0);
    }
    home.write(hostile::kSentinelName, hostile::kOldSentinel);
    stop(home, "s", label + ": the Stop");
    CHECK_EQ(home.version_change_rows("b1"), 1, label + ": notices in the live instance's perch");
    CHECK_EQ(home.version_change_rows("a0"), 0, label + ": notices in the crashed one's perch");
  }
}

// The index remembers p2, chosen when none of the session's perches had an instance that ran, or
// because its instance ran. Then a perch that the owner rule prefers is made: one first in byte
// order (records without a pid, or both instances running), or the perch the session was resumed
// in, whose instance runs. The index gives p2 up.
CASERUN_CASE("hostile::the_index_keeps_no_perch_the_owner_rule_would_not_choose") {
  const struct {
    std::string_view label;
    bool remembered_runs;
    std::string_view made;
    bool runs;
  } rows[] = {{"a perch first in byte order, no pids", false, "p0", false},
              {"the perch of the resumed session, whose instance runs", false, "p5", true},
              {"a perch first in byte order, both instances running", true, "p0", true}};
  for (const auto& row : rows) {
    const std::string label(row.label);
    const test_support::Home home;
    home.add_perch("p2", row.remembered_runs ? record_with_pid("s", ::getpid())
                                             : test_support::perch_record("s"));
    home.write(hostile::kSentinelName, hostile::kNewSentinel);
    stop(home, "s", label + ": the Stop that remembers p2");
    home.add_perch(row.made,
                   row.runs ? record_with_pid("s", ::getpid()) : test_support::perch_record("s"));
    home.write(hostile::kSentinelName, hostile::kOldSentinel);
    stop(home, "s", label + ": the Stop after it");
    CHECK_EQ(home.version_change_rows(std::string(row.made)), 1,
             label + ": notices in the perch the rule chooses");
    CHECK_EQ(home.version_change_rows("p2"), 0, label + ": notices in p2");
  }
}

// A scan that runs out of time goes on at the next Stop from where it stopped. A perch made in
// between, whose entry may be listed before that place (tmpfs lists newest first), is seen: the
// notice goes to it, not to the older claimant. Every open is slowed by strace so that a scan
// of this home takes several Stops.
CASERUN_CASE("hostile::a_resumed_scan_sees_the_perches_made_since") {
  if (hostile::is_dynamically_linked(hostile::murl_path())) {
    std::cout << "not checkable here: murl is linked dynamically, strace's rows need the static\n";
    return;
  }
  constexpr int kOthers = 3000;
  constexpr int kStopsAllowed = 12;
  // murlery on tmpfs, which lists the newest entry first: where the user may put it, by a link.
  std::string on_tmpfs = "/dev/shm/murl-murlery-XXXXXX";
  if (::mkdtemp(on_tmpfs.data()) == nullptr) {
    std::cout << "not checkable here: no /dev/shm\n";
    return;
  }
  const struct Removed {
    fs::path path;
    ~Removed() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } removed{on_tmpfs};
  const test_support::Home home;
  fs::create_symlink(on_tmpfs, home.path() / "murlery");
  home.add_perch("old", test_support::perch_record("s"));
  for (int n = 0; n < kOthers; ++n) {
    home.add_perch("other-" + std::to_string(n), test_support::perch_record("t"));
  }
  home.write(hostile::kSentinelName, hostile::kOldSentinel);
  const std::vector<std::string> slowed = {"strace",
                                           "-f",
                                           "-qq",
                                           "-o",
                                           "/dev/null",
                                           "-e",
                                           "trace=openat",
                                           "-e",
                                           "inject=openat:delay_enter=1500",
                                           hostile::murl_path()};
  const auto slow_stop = [&](const std::string& label) {
    hostile::run_as_host(
        hostile::hook_idle_command(home.path(), home.path(), R"({"session_id":"s"})", slowed),
        label);
  };
  slow_stop("the first Stop");
  CHECK_MSG(home.exists(".murl-perch-index"), "the first Stop kept no progress");
  CHECK_EQ(home.version_change_rows("old"), 0, "notices after the first Stop");
  home.add_perch("a-new", test_support::perch_record("s"));
  int stops = 1;
  while (stops < kStopsAllowed &&
         home.version_change_rows("a-new") + home.version_change_rows("old") == 0) {
    slow_stop("Stop " + std::to_string(++stops));
  }
  CHECK_EQ(home.version_change_rows("a-new"), 1, "notices in the perch made between the Stops");
  CHECK_EQ(home.version_change_rows("old"), 0, "notices in the older claimant");
}

// In a home no Stop can write in, the delivery cannot be recorded: status foretells that nothing
// is announced, and the Stop announces nothing.
CASERUN_CASE("status::foretells_nothing_in_a_home_that_cannot_be_written") {
  const test_support::Home home;
  home.add_perch("owner", test_support::perch_record("s"));
  home.write(hostile::kSentinelName, hostile::kOldSentinel);
  const auto read_only = hostile::ReadOnlyDirectory::make(home.path());
  if (!read_only) {
    std::cout << "not checkable here: " << read_only.message() << "\n";
    return;
  }
  process::Command status(hostile::murl_path());
  status.arg("status").arg("--session").arg("s").arg("--json");
  status.env("QOB_HOME", home.path().string()).env("QOB_OVERRIDE_PKG_VERSION", "1.10.10");
  const auto output = caserun::require_ok(status.run(), "murl status");
  const auto json = nlohmann::json::parse(output.standard_output, nullptr, false);
  CHECK_MSG(json.is_object(), "status's JSON: " + output.standard_output);
  CHECK_EQ(json["next_stop"]["action"].get<std::string>(), std::string("nothing"),
           "the forecast (" + read_only->means() + ")");
  stop(home, "s", "the Stop");
  CHECK_EQ(home.version_change_rows("owner"), 0, "notices");
  CHECK_EQ(sentinel(home), file_snapshot(hostile::kOldSentinel), "the sentinel");
}

}  // namespace
