// Every system call of a murl hook-idle failing in turn (EIO, ENOSPC), or the run killed right
// before each one, under strace: of an announcing Stop, and of a finishing one (a Stop that finds
// the delivery record a killed run left). Whatever the run did up to there, and whatever then
// happens to the home (the recorded session ends, the old sentinel comes back, the recorded spool
// breaks), the Stops that follow from the other session's perch and the recorded one leave exactly
// one notice for each write of the old version, in a perch that could take it when it was
// committed, the new sentinel, no delivery record and no temporary file.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "murl_run.h"
#include "support/whole_file.h"
#include "test_support/fixture_changelog.h"
#include "test_support/home_fixture.h"

namespace {

namespace fs = std::filesystem;

// The calls a run makes on files and descriptors, and those that lock, sync and draw tokens.
constexpr std::string_view kCalls = "%file,%desc,fsync,fdatasync,flock,fcntl,getrandom";
constexpr std::string_view kPerches[] = {"perch-a", "perch-b"};

// The run whose calls fail: session a's Stop, announcing; or session b's, finishing the delivery
// into perch-a that a Stop of session a left when it was killed where `a_killed_at` says (strace's
// inject= call and when=).
struct FaultyRun {
  std::string_view label;
  std::string_view a_killed_at;  // empty: the faulty run is the announcing Stop of session a
};
constexpr FaultyRun kRuns[] = {
    {"an announcing Stop", ""},
    {"a finishing Stop, the recorded run killed after its commit", "rename:when=2"},
    {"a finishing Stop, the recorded run killed before it made its spool", "fsync:when=2"},
};

// What happens to the home between the faulty run and the Stops after it.
enum class Then {
  nothing,
  own_session_ends,   // perch-a's session, the recorded one, ends
  sentinel_set_back,  // the old sentinel is written again (a backup restored): a change of its own
  own_spool_breaks,   // perch-a's spool, unless a run made one, becomes a directory
};

// What strace does to the chosen call, and what happens after it.
struct Fault {
  std::string_view label;
  std::string_view inject;  // strace's inject= action
  Then then = Then::nothing;
};
constexpr Fault kFaults[] = {
    {"fails with EIO", "error=EIO"},
    {"fails with ENOSPC", "error=ENOSPC"},
    {"is never made: the run is killed", "signal=KILL"},
    {"is never made: the run is killed, then its session ends", "signal=KILL",
     Then::own_session_ends},
    {"is never made: the run is killed, then the old sentinel comes back", "signal=KILL",
     Then::sentinel_set_back},
    {"is never made: the run is killed, then its spool breaks", "signal=KILL",
     Then::own_spool_breaks},
};

test_support::Home pending_home() {
  test_support::Home home;
  home.add_perch(kPerches[0], test_support::perch_record("a"));
  home.add_perch(kPerches[1], test_support::perch_record("b"));
  home.write("CHANGELOG.md", test_support::kFixtureChangelog);
  home.write(hostile::kSentinelName, hostile::kOldSentinel);
  return home;
}

// The Stop of `run`, with `inject` applied to the `call`-th call of kCalls (the first is strace's
// execve of murl, so counting starts at 2); none: traced, to count the calls into `trace`.
process::Command traced_stop(const test_support::Home& home, const FaultyRun& run,
                             const std::string& inject, int call, const fs::path& trace) {
  std::vector<std::string> strace = {
      "strace", "-f", "-qq", "-o", trace.string(), "-e", "trace=" + std::string(kCalls)};
  if (!inject.empty()) {
    strace.push_back("-e");
    strace.push_back("inject=" + std::string(kCalls) + ":" + inject +
                     ":when=" + std::to_string(call));
  }
  strace.push_back(hostile::murl_path());
  return hostile::hook_idle_command(
      home.path(), home.path(),
      run.a_killed_at.empty() ? R"({"session_id":"a"})" : R"({"session_id":"b"})", strace);
}

// The home the faulty `run` starts in: for a finishing Stop, the one session a's killed Stop left.
test_support::Home home_for(const FaultyRun& run) {
  auto home = pending_home();
  if (const auto at = run.a_killed_at; !at.empty()) {
    const auto call = std::string(at.substr(0, at.find(':')));
    const auto killer = hostile::murl_killed_at(call, at.substr(at.find(':')));
    const auto killed = caserun::require_ok(
        hostile::hook_idle_command(home.path(), home.path(), R"({"session_id":"a"})", killer).run(),
        "strace");
    CHECK_EQ(process::debug_form(killed.status), std::string("signal: 9 (SIGKILL)"),
             std::string(run.label) + ": the Stop of session a, killed");
    CHECK_MSG(home.exists(".murl-delivery"), std::string(run.label) + ": no record left");
  }
  return home;
}

void check_announced_once(const test_support::Home& home, const FaultyRun& run, const Fault& fault,
                          int call) {
  const auto where =
      std::string(run.label) + ": " + std::string(fault.label) + ", call " + std::to_string(call);
  const auto sentinel = home.path() / hostile::kSentinelName;
  // What the faulty run committed in its own perch stays its perch's; anything else goes to a
  // perch that is ready and can take it when it is committed.
  const auto committed_in_a = home.version_change_rows(kPerches[0]);
  bool a_cannot_take_one = false;
  std::int64_t writes_of_the_old_version = 1;
  switch (fault.then) {
    case Then::nothing:
      break;
    case Then::own_session_ends:
      fs::remove(home.path() / "murlery" / kPerches[0] / "ready");
      a_cannot_take_one = true;
      break;
    case Then::sentinel_set_back:
      if (hostile::snapshot(sentinel) != hostile::file_snapshot(hostile::kOldSentinel)) {
        ++writes_of_the_old_version;
      }
      home.write(hostile::kSentinelName, hostile::kOldSentinel);
      break;
    case Then::own_spool_breaks: {
      std::error_code made_by_the_run;
      a_cannot_take_one =
          fs::create_directory(home.path() / "murlery" / kPerches[0] / "spool.db", made_by_the_run);
      break;
    }
  }
  for (const auto* payload : {R"({"session_id":"b"})", R"({"session_id":"a"})"}) {
    hostile::run_as_host(hostile::hook_idle_command(home.path(), home.path(), payload),
                         where + ": a later Stop");
  }
  const auto in_a = home.version_change_rows(kPerches[0]);
  const auto in_b = home.version_change_rows(kPerches[1]);
  CHECK_EQ(in_a + in_b, writes_of_the_old_version, where + ": notices in the home");
  if (a_cannot_take_one) {
    CHECK_EQ(in_a, committed_in_a, where + ": notices in the perch that can no longer take one");
  }
  CHECK_EQ(hostile::snapshot(sentinel), hostile::file_snapshot(hostile::kNewSentinel),
           where + ": the sentinel");
  CHECK_MSG(!home.exists(".murl-delivery"), where + ": a delivery record is left");
  CHECK_MSG(hostile::names_starting_with(home.path(), ".last-seen-version.json.").empty() &&
                hostile::names_starting_with(home.path(), ".murl-delivery.").empty(),
            where + ": a temporary file is left");
}

// The calls `run` makes, counted from a trace of it.
int calls_of(const FaultyRun& run, const fs::path& trace) {
  const auto home = home_for(run);
  const auto counted = caserun::require_ok(traced_stop(home, run, "", 0, trace).run(),
                                           "strace (scripts/install-deps)");
  CHECK_EQ(process::debug_form(counted.status), std::string("exit status: 0"),
           std::string(run.label) + ", traced: " + counted.standard_error);
  const auto text = caserun::require_ok(support::read_file(trace), "the trace");
  CHECK_EQ(home.version_change_rows(kPerches[0]), 1,
           std::string(run.label) + ", traced: notices in the recorded perch");
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

CASERUN_CASE("hostile::every_system_call_failing_or_killed_still_announces_once") {
  if (hostile::is_dynamically_linked(hostile::murl_path())) {
    std::cout << "not checkable here: murl is linked dynamically\n";
    return;
  }
  const auto scratch = caserun::require_ok(caserun::TempDir::create("murl-sweep-"));
  for (const auto& run : kRuns) {
    const int calls = calls_of(run, scratch.path() / "trace");
    int runs = 0;
    for (const auto& fault : kFaults) {
      for (int call = 2; call <= calls; ++call) {
        const auto home = home_for(run);
        const auto output = caserun::require_ok(
            traced_stop(home, run, std::string(fault.inject), call, scratch.path() / "ignored")
                .run(),
            "strace");
        ++runs;
        CHECK_EQ(output.standard_output, std::string(), "standard output");
        if (fault.inject.starts_with("error")) {
          CHECK_EQ(process::debug_form(output.status), std::string("exit status: 0"),
                   std::string(fault.label) + ", call " + std::to_string(call) + ": exit (" +
                       output.standard_error + ")");
        }
        check_announced_once(home, run, fault, call);
      }
    }
    std::cout << run.label << ": " << calls << " calls; " << runs
              << " runs with one failed or killed, each followed by the next Stops: one notice "
                 "for each write of the old version, every time\n";
  }
}

}  // namespace
