// murl hook-idle killed with SIGKILL at any moment of an emission, as a host that is itself killed,
// or a machine that stops, would leave it. After every kill the sentinel holds the old or the new
// text whole; a rewritten sentinel means the notice is committed; the next whole run completes the
// announcement; and however many runs were killed on the way, the spool holds exactly one notice.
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
#include "home_fixture.h"
#include "murl_run.h"
#include "process/child.h"
#include "process/environment.h"
#include "process/pipe.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kHomes = 150;
constexpr int kKillsPerHome = 3;
constexpr std::string_view kPayload = R"({"session_id":"s"})";

enum State { before_commit, committed, rewritten, kStates };

struct Tally {
  int kills = 0;
  int landed = 0;  // murl was still running when the signal came
  int states[kStates] = {};
};

// Starts murl hook-idle on `home`, kills it after `delay` if it has not ended by then, and gives
// what it wrote on standard output.
std::string run_and_kill(const fs::path& home, Clock::duration delay, Tally& tally) {
  const auto environment = process::apply_changes(process::current_environment(),
                                                  hostile::hook_idle_environment(home, home));
  const std::vector<std::string> arguments{"hook-idle"};
  auto child = caserun::require_ok(
      process::Child::spawn(hostile::murl_path(), arguments, environment), "start murl");
  auto streams = child.take_streams();
  // A pipe holds far more than the payload: this write never waits for murl.
  CHECK(::write(streams.input.get(), kPayload.data(), kPayload.size()) ==
        static_cast<ssize_t>(kPayload.size()));
  streams.input.reset();
  std::this_thread::sleep_for(delay);
  caserun::require_ok(child.send_signal(SIGKILL));
  const auto status = caserun::require_ok(child.wait(), "wait for murl");
  ++tally.kills;
  if (status == process::ExitStatus::killed_by(SIGKILL)) ++tally.landed;
  auto ended = caserun::require_ok(process::make_pipe());
  ended.write_end.reset();  // murl has ended: its output pipe holds all it will ever write
  return process::read_all(streams.output, ended.read_end);
}

State state_of(const murl_checks::Home& home) {
  const auto sentinel = hostile::snapshot(home.path() / hostile::kSentinelName);
  const auto bodies = home.version_change_bodies("owner");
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

void complete_run(const fs::path& home) {
  const auto output = caserun::require_ok(
      hostile::hook_idle_command(home, home, std::string(kPayload)).run(), "murl hook-idle");
  CHECK_EQ(output.status, process::ExitStatus::exited(0), "the completing run's exit");
  CHECK_EQ(output.standard_output, std::string(), "the completing run's standard output");
}

int leftover_temporaries(const fs::path& home) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(home)) {
    if (entry.path().filename().string().starts_with(".last-seen-version.json.")) ++count;
  }
  return count;
}

// Spreads the kills evenly over [0, 1.1) of a whole run, in an order that is no sweep, so that a
// slow stretch of the machine does not cover one stretch of the run.
double fraction(int kill) { return std::fmod(kill * 0.6180339887498949, 1.0) * 1.1; }

// A home with a change to announce: one perch for session "s", a sentinel one release behind.
murl_checks::Home pending_home() {
  murl_checks::Home home;
  home.add_perch("owner", murl_checks::perch_record("s"));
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
    complete_run(home.path());
    runs.push_back(Clock::now() - start);
    CHECK_MSG(state_of(home) == rewritten, "an uninterrupted run did not announce");
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

CASERUN_CASE("hostile::killed_at_any_moment_murl_announces_exactly_once") {
  const auto run_time = whole_run();
  Tally tally;
  int temporaries = 0;
  int kill = 0;
  for (int h = 0; h < kHomes; ++h) {
    const auto home = pending_home();
    // Kill after kill until one lands after the rewrite: each retry starts from what the killed
    // run left.
    for (int k = 0; k < kKillsPerHome && state_of(home) != rewritten; ++k) {
      const auto delay = std::chrono::duration_cast<Clock::duration>(run_time * fraction(kill++));
      CHECK_EQ(run_and_kill(home.path(), delay, tally), std::string(), "standard output");
      ++tally.states[state_of(home)];
    }
    complete_run(home.path());
    CHECK_MSG(state_of(home) == rewritten, "the run after the kills did not complete");
    temporaries += leftover_temporaries(home.path());
  }

  std::cout << tally.kills << " kills (" << tally.landed << " while murl ran; a whole run took "
            << std::chrono::duration_cast<std::chrono::microseconds>(run_time).count()
            << " us); after them: " << tally.states[before_commit] << " with nothing committed, "
            << tally.states[committed]
            << " with the notice committed and the sentinel not yet rewritten, "
            << tally.states[rewritten] << " with both; every home ended with exactly one notice; "
            << temporaries << " temporary sentinel files left behind by kills\n";
}

}  // namespace
