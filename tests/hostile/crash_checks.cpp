// murl hook-idle killed with SIGKILL at any moment of an emission, as a host that is itself killed,
// or a machine that stops, would leave it. The Stops alternate between two sessions, each with its
// own perch, so that a run killed in one perch is taken over from the other. After every kill the
// sentinel holds the old or the new text whole; a rewritten sentinel means the notice is
// committed; the next whole run completes the announcement; however many runs were killed on the
// way, the home holds exactly one notice; and no temporary file is left behind. In every other
// home whose kills left a delivery to finish, the recorded session ends before the completing run,
// which comes from the other perch and finishes it there unless its notice was committed.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "murl_run.h"
#include "process/child.h"
#include "process/environment.h"
#include "process/pipe.h"
#include "test_support/home_fixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kHomes = 150;
constexpr int kKillsPerHome = 3;
constexpr std::string_view kPerches[] = {"owner-a", "owner-b"};
constexpr std::string_view kPayloads[] = {R"({"session_id":"a"})", R"({"session_id":"b"})"};

enum State { before_commit, committed, rewritten, kStates };

struct Tally {
  int kills = 0;
  int landed = 0;  // murl was still running when the signal came
  int states[kStates] = {};
  int sessions_ended = 0;  // homes whose recorded session ended before the completing run
};

// Starts murl hook-idle on `home` for session `payload`, kills it after `delay` if it has not
// ended by then, and gives what it wrote on standard output.
std::string run_and_kill(const fs::path& home, std::string_view payload, Clock::duration delay,
                         Tally& tally) {
  auto started = hostile::start_hook_idle(home, payload);
  std::this_thread::sleep_for(delay);
  caserun::require_ok(started.child.send_signal(SIGKILL));
  const auto [status, output] = hostile::finish(started);
  ++tally.kills;
  if (status == process::ExitStatus::killed_by(SIGKILL)) ++tally.landed;
  return output;
}

State state_of(const test_support::Home& home) {
  const auto sentinel = hostile::snapshot(home.path() / hostile::kSentinelName);
  std::vector<std::string> bodies;
  for (const auto perch : kPerches) {
    for (auto& body : home.version_change_bodies(perch)) bodies.push_back(std::move(body));
  }
  const bool old_text = sentinel == hostile::file_snapshot(hostile::kOldSentinel);
  const bool new_text = sentinel == hostile::file_snapshot(hostile::kNewSentinel);
  CHECK_MSG(old_text || new_text, "the sentinel is neither the old nor the new text: " + sentinel);
  CHECK_MSG(bodies.size() <= 1, std::to_string(bodies.size()) + " version-change notices");
  if (new_text) {
    CHECK_MSG(bodies.size() == 1, "the sentinel was rewritten, but no notice is committed");
    return rewritten;
  }
  return bodies.empty() ? before_commit : committed;
}

void complete_run(const fs::path& home, std::string_view payload) {
  hostile::run_as_host(hostile::hook_idle_command(home, home, std::string(payload)),
                       "the completing run");
}

// Temporary files murl writes before renaming them into place, in the home and in its index.
std::vector<std::string> leftover_temporaries(const fs::path& home) {
  auto names = hostile::names_starting_with(home, ".last-seen-version.json.");
  for (auto& name : hostile::names_starting_with(home, ".murl-delivery.")) names.push_back(name);
  for (auto& name : hostile::names_starting_with(home / ".murl-perch-index", ".")) {
    names.push_back(".murl-perch-index/" + name);
  }
  return names;
}

// Spreads the kills evenly over [0, 1.1) of a whole run, in an order that is no sweep, so that a
// slow stretch of the machine does not cover one stretch of the run.
double fraction(int kill) { return std::fmod(kill * 0.6180339887498949, 1.0) * 1.1; }

// A home with a change to announce: a perch for each session, a sentinel one release behind.
test_support::Home pending_home() {
  test_support::Home home;
  home.add_perch(kPerches[0], test_support::perch_record("a"));
  home.add_perch(kPerches[1], test_support::perch_record("b"));
  home.write(hostile::kSentinelName, hostile::kOldSentinel);
  return home;
}

// How long a whole announcing run takes here (the median of a few), so that the kills are spread
// over it whatever the build and the machine.
Clock::duration whole_run() {
  std::vector<Clock::duration> runs;
  for (int i = 0; i < 5; ++i) {
    const auto home = pending_home();
    const auto start = Clock::now();
    complete_run(home.path(), kPayloads[i % 2]);
    runs.push_back(Clock::now() - start);
    CHECK_MSG(state_of(home) == rewritten, "an uninterrupted run did not announce");
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

CASERUN_CASE("hostile::killed_at_any_moment_murl_announces_exactly_once") {
  const auto run_time = whole_run();
  Tally tally;
  int kill = 0;
  for (int h = 0; h < kHomes; ++h) {
    const auto home = pending_home();
    // Kill after kill until one lands after the rewrite: each retry starts from what the killed
    // run left.
    for (int k = 0; k < kKillsPerHome && state_of(home) != rewritten; ++k) {
      const auto delay = std::chrono::duration_cast<Clock::duration>(run_time * fraction(kill++));
      CHECK_EQ(run_and_kill(home.path(), kPayloads[kill % 2], delay, tally), std::string(),
               "standard output");
      ++tally.states[state_of(home)];
    }
    auto completing = kPayloads[kill % 2];
    if (const auto record = home.read(".murl-delivery"); record && h % 2 == 1) {
      const auto recorded = record->substr(record->rfind('\n') + 1);
      fs::remove(home.path() / "murlery" / recorded / "ready");
      completing = kPayloads[recorded == kPerches[0] ? 1 : 0];
      ++tally.sessions_ended;
    }
    complete_run(home.path(), completing);
    CHECK_MSG(state_of(home) == rewritten, "the run after the kills did not complete");
    const auto temporaries = leftover_temporaries(home.path());
    CHECK_MSG(temporaries.empty(),
              "left behind after the kills and a whole run: " + temporaries.front());
  }

  std::cout << tally.kills << " kills (" << tally.landed << " while murl ran; a whole run took "
            << std::chrono::duration_cast<std::chrono::microseconds>(run_time).count()
            << " us); after them: " << tally.states[before_commit] << " with nothing committed, "
            << tally.states[committed]
            << " with the notice committed and the sentinel not yet rewritten, "
            << tally.states[rewritten] << " with both; " << tally.sessions_ended
            << " homes whose recorded session then ended; every home ended with exactly one "
               "notice and no temporary file\n";
}

}  // namespace
