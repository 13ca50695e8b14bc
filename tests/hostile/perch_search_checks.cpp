// Finding the session's perch, as the built murl does it on a Stop: in a home too large to look
// through within one run's budget the notice still comes within a few Stops, and the notice goes
// to the perch whose instance runs, not to one a crashed instance left ready.
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "murl_run.h"
#include "support/whole_file.h"
#include "test_support/home_fixture.h"

namespace {

namespace fs = std::filesystem;

// More perches than the parser can read within a run's budget here (some 3,300 of them).
constexpr int kLargeHome = 4000;
constexpr int kStopsAllowed = 3;
// A pid that no process has: above the largest the kernel gives.
constexpr int kNoProcess = 2147483647;

// Adds `count` ready perches "other-N" of another session whose records, of 60 KB, each hold one
// escape, as JSON writers put non-ASCII text. They share one record and one marker through hard
// links, so that laying them out costs little.
void add_escaped_perches(const fs::path& home, int count) {
  std::string note;
  while (note.size() < 60000) note += "a line of what a session was about, ";
  const auto record = R"({"session_id":"other","mode":"listen","note":"caf\u00e9 )" + note + "\"}";
  CHECK(support::write_file(home / "shared-record.json", record).ok());
  CHECK(support::write_file(home / "shared-ready", "").ok());
  for (int n = 0; n < count; ++n) {
    const auto perch = home / "murlery" / ("other-" + std::to_string(n));
    fs::create_directories(perch);
    fs::create_hard_link(home / "shared-record.json", perch / "info.json");
    fs::create_hard_link(home / "shared-ready", perch / "ready");
  }
}

std::string record_with_pid(std::string_view session, int pid) {
  return R"({"session_id":")" + std::string(session) + R"(","mode":"live","pid":)" +
         std::to_string(pid) + "}";
}

void stop(const test_support::Home& home, const std::string& label) {
  hostile::run_as_host(
      hostile::hook_idle_command(home.path(), home.path(), R"({"session_id":"s"})"), label);
}

CASERUN_CASE("hostile::a_home_too_large_for_one_stop_gets_its_notice_within_three") {
  const test_support::Home home;
  add_escaped_perches(home.path(), kLargeHome);
  home.add_perch("owner", test_support::perch_record("s"));
  home.write(hostile::kSentinelName, hostile::kOldSentinel);
  int stops = 0;
  while (stops < kStopsAllowed && home.version_change_rows("owner") == 0) {
    stop(home, "Stop " + std::to_string(++stops));
  }
  CHECK_EQ(home.version_change_rows("owner"), 1,
           "notices after " + std::to_string(stops) + " Stops");
  std::cout << "the notice came at Stop " << stops << " of " << kLargeHome + 1 << " perches\n";
}

// Two ready perches record the session: p9, which the index remembers from when its instance ran,
// and p1, made when the session was resumed after p9's instance crashed.
CASERUN_CASE("hostile::the_notice_goes_to_the_perch_whose_instance_runs") {
  const test_support::Home home;
  home.add_perch("p9", record_with_pid("s", ::getpid()));
  home.write(hostile::kSentinelName, hostile::kNewSentinel);
  stop(home, "the Stop that remembers p9");
  home.write("murlery/p9/info.json", record_with_pid("s", kNoProcess));
  home.add_perch("p1", record_with_pid("s", ::getpid()));
  home.write(hostile::kSentinelName, hostile::kOldSentinel);
  stop(home, "the Stop after the crash");
  CHECK_EQ(home.version_change_rows("p1"), 1, "notices in the live instance's perch");
  CHECK_EQ(home.version_change_rows("p9"), 0, "notices in the crashed instance's perch");
}

}  // namespace
