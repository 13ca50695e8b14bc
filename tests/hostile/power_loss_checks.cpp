// A power loss at any moment of a run that writes: the file-system calls of real runs of the
// built murl are recorded with strace, and every state the loss could leave under the model in
// power_loss_states.h is built in a fresh home. There, murl status and the next Stops of two
// sessions leave exactly one notice for each change the home still owes, a sentinel that names
// the old or the new version (and, once the run has returned, the one it wrote), no delivery
// record, no temporary file and nothing beside the home.
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "caserun/temp_dir.h"
#include "file_tree.h"
#include "murl_run.h"
#include "power_loss_states.h"
#include "recorded_run.h"
#include "support/whole_file.h"
#include "test_support/fixture_changelog.h"
#include "test_support/home_fixture.h"
#include "test_support/idle_hook.h"
#include "test_support/spool.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPerches[] = {"perch-a", "perch-b"};
constexpr std::string_view kStopOfA = R"({"session_id":"a"})";
constexpr std::string_view kStopOfB = R"({"session_id":"b"})";
// The calls that change files and those that sync them, with what the reader needs to follow
// descriptors and offsets; strings whole and in hex, descriptors with their paths.
constexpr std::string_view kTracedCalls = "%file,%desc,fsync,fdatasync";
// How many ways of going wrong a failure shows, a state for each.
constexpr std::size_t kReportsShown = 6;

// version_remind_old sets the sentinel back to the version it named before the upgrade.
enum class Command { stop_of_a, stop_of_b, version_remind, version_remind_old };

struct Scenario {
  std::string_view label;
  bool old_sentinel;  // the home starts with the old version's sentinel, else none
  // Before the recorded run, a Stop of session a is killed where strace's inject= says (the call,
  // its when=): none when empty. Then session a's perch is still ready, or no longer.
  std::string_view stop_of_a_killed_at;
  bool session_a_ends;
  Command command;     // the run whose calls are recorded
  bool owes_a_notice;  // whatever the sentinel shows after the loss
  // The run writes a change whose notice the killed Stop committed already, so it owes a second
  // one: certainly once it has returned, and before that as far as its write reached the disk.
  bool owes_it_again = false;
};

constexpr Scenario kScenarios[] = {
    {"an announcing Stop", true, "", false, Command::stop_of_a, true},
    {"a Stop that finishes a killed run's delivery", true, "rename:when=2", false,
     Command::stop_of_b, true},
    {"a Stop that moves a killed run's delivery to its own perch", true, "fdatasync:when=1", true,
     Command::stop_of_b, true},
    {"version-remind", true, "", false, Command::version_remind, false},
    {"a first install", false, "", false, Command::stop_of_a, false},
    {"version-remind with a delivery pending", true, "rename:when=2", false,
     Command::version_remind_old, true, true},
    {"a Stop that removes the record of a delivery that is done", true, "unlink:when=1", false,
     Command::stop_of_b, true},
};

// murl with `arguments` in the environment a host gives it for `home`, behind `runner` (strace)
// when there is one.
process::Command murl_command(const fs::path& home, const std::vector<std::string>& arguments,
                              const std::vector<std::string>& runner = {}) {
  process::Command command(runner.empty() ? hostile::murl_path() : runner.front());
  for (std::size_t i = 1; i < runner.size(); ++i) command.arg(runner[i]);
  if (!runner.empty()) command.arg(hostile::murl_path());
  for (const auto& argument : arguments) command.arg(argument);
  for (auto& [name, value] :
       test_support::hook_idle_environment(home, home, hostile::kCurrentVersion)) {
    if (value) {
      command.env(name, *value);
    } else {
      command.env_remove(name);
    }
  }
  return std::move(command.deadline(hostile::kHangBound));
}

process::Command command_of(const fs::path& home, Command command,
                            std::vector<std::string> runner) {
  if (command == Command::version_remind) {
    return murl_command(home, {"version-remind", std::string(hostile::kCurrentVersion)}, runner);
  }
  if (command == Command::version_remind_old) {
    return murl_command(home, {"version-remind", std::string(hostile::kOldVersion)}, runner);
  }
  runner.push_back(hostile::murl_path());
  return hostile::hook_idle_command(
      home, home, std::string(command == Command::stop_of_a ? kStopOfA : kStopOfB), runner);
}

std::vector<std::string> strace(std::vector<std::string> options) {
  options.insert(options.begin(), {"strace", "-f", "-qq"});
  return options;
}

void lay_out(const Scenario& scenario, const fs::path& home) {
  for (const auto perch : kPerches) {
    fs::create_directories(home / "murlery" / perch);
    const auto session = std::string(perch.substr(perch.size() - 1));
    caserun::require_ok(support::write_file(home / "murlery" / perch / "info.json",
                                            test_support::perch_record(session)));
    caserun::require_ok(support::write_file(home / "murlery" / perch / "ready", ""));
  }
  caserun::require_ok(support::write_file(home / "CHANGELOG.md", test_support::kFixtureChangelog));
  if (scenario.old_sentinel) {
    caserun::require_ok(support::write_file(home / hostile::kSentinelName, hostile::kOldSentinel));
  }
  if (const auto at = scenario.stop_of_a_killed_at; !at.empty()) {
    const auto call = std::string(at.substr(0, at.find(':')));
    const auto when = std::string(at.substr(at.find(':')));
    const auto killer = strace(
        {"-o", "/dev/null", "-e", "trace=" + call, "-e", "inject=" + call + ":signal=KILL" + when});
    const auto killed =
        caserun::require_ok(command_of(home, Command::stop_of_a, killer).run(), "strace");
    CHECK_EQ(process::debug_form(killed.status), std::string("signal: 9 (SIGKILL)"),
             std::string(scenario.label) + ": the Stop of session a, killed");
  }
  if (scenario.session_a_ends) fs::remove(home / "murlery" / kPerches[0] / "ready");
}

// The run of `scenario`, traced from the home it lays out in `sandbox`.
hostile::RecordedRun record(const Scenario& scenario, const fs::path& sandbox) {
  const auto home = sandbox / "home";
  fs::create_directory(home);
  lay_out(scenario, home);
  auto before = hostile::read_file_tree(home);
  const auto trace = sandbox / "trace";
  const auto tracer = strace({"-y", "-xx", "-s", "1048576", "-o", trace.string(), "-e",
                              "trace=" + std::string(kTracedCalls)});
  const auto traced = caserun::require_ok(command_of(home, scenario.command, tracer).run(),
                                          "strace (scripts/install-deps)");
  CHECK_EQ(process::debug_form(traced.status), std::string("exit status: 0"),
           std::string(scenario.label) + ", traced: " + traced.standard_error);
  auto run = hostile::read_recorded_run(std::move(before), home,
                                        caserun::require_ok(support::read_file(trace)));
  CHECK_EQ(hostile::describe_reachable(run.after),
           hostile::describe_reachable(hostile::read_file_tree(home)),
           std::string(scenario.label) + ": the home the recorded calls make, and the real one");
  return run;
}

std::optional<std::string> sentinel_in(const hostile::FileTree& tree) {
  const auto& root = tree.nodes[hostile::FileTree::kRoot].entries;
  const auto found = root.find(std::string(hostile::kSentinelName));
  if (found == root.end()) return std::nullopt;
  return tree.nodes[found->second].content;
}

std::int64_t notices_in(const fs::path& home) {
  std::int64_t notices = 0;
  for (const auto perch : kPerches) {
    const auto spool = test_support::Spool::open(test_support::spool_path(home, perch));
    if (!spool) continue;
    const auto rows =
        spool->integer("SELECT count(*) FROM messages WHERE from_id = 'version-change'");
    if (rows) notices += *rows;
  }
  return notices;
}

// The notices the home must hold once the next Stops have run after `state`, which the run had
// `returned` from or not: one value, or the fewest and the most.
std::pair<std::int64_t, std::int64_t> notices_owed(const Scenario& scenario,
                                                   const hostile::FileTree& state, bool returned) {
  if (scenario.owes_it_again) return {returned ? 2 : 1, 2};
  const bool owed = scenario.owes_a_notice || sentinel_in(state) == hostile::kOldSentinel;
  return {owed ? 1 : 0, owed ? 1 : 0};
}

// What is wrong with the home `state` makes once murl status and the next Stops have run there.
// `where` names the state in a failure that stops the case.
std::vector<std::string> problems_after_the_next_runs(const Scenario& scenario,
                                                      const hostile::FileTree& state, bool returned,
                                                      const std::string& where) {
  const auto sandbox = caserun::require_ok(caserun::TempDir::create("murl-power-loss-"));
  const auto home = sandbox.path() / "home";
  hostile::write_file_tree(state, home);
  std::vector<std::string> problems;

  const auto status = murl_command(home, {"status", "--session", "a"});
  const auto shown = caserun::require_ok(status.run(), "murl status");
  if (process::debug_form(shown.status) != "exit status: 0") {
    problems.push_back("murl status: " + process::debug_form(shown.status) + ": " +
                       shown.standard_error);
  }
  for (const auto payload : {kStopOfB, kStopOfA}) {
    hostile::run_as_host(hostile::hook_idle_command(home, home, std::string(payload)),
                         where + ": a later Stop");
  }

  const auto [fewest, most] = notices_owed(scenario, state, returned);
  if (const auto notices = notices_in(home); notices < fewest || notices > most) {
    problems.push_back(std::to_string(notices) + " notices where " + std::to_string(fewest) +
                       (fewest == most ? "" : " to " + std::to_string(most)) + " are owed");
  }
  if (const auto sentinel = hostile::snapshot(home / hostile::kSentinelName);
      sentinel != hostile::file_snapshot(hostile::kNewSentinel)) {
    problems.push_back("the sentinel after the Stops: " + sentinel);
  }
  if (fs::exists(home / ".murl-delivery")) problems.push_back("a delivery record is left");
  for (const auto prefix : {".last-seen-version.json.", ".murl-delivery."}) {
    for (const auto& name : hostile::names_starting_with(home, prefix)) {
      problems.push_back("a temporary file is left: " + name);
    }
  }
  for (const auto& name : hostile::names_starting_with(sandbox.path(), "")) {
    if (name != "home") problems.push_back("written beside the home: " + name);
  }
  return problems;
}

// What is wrong with the state itself: its sentinel, and whether what a returned run wrote holds.
std::vector<std::string> problems_in_the_state(const Scenario& scenario,
                                               const hostile::RecordedRun& run,
                                               const hostile::PowerLossState& state) {
  std::vector<std::string> problems;
  const auto sentinel = sentinel_in(state.tree);
  if (sentinel ? *sentinel != hostile::kOldSentinel && *sentinel != hostile::kNewSentinel
               : scenario.old_sentinel) {
    problems.push_back("the sentinel: " + (sentinel ? *sentinel : std::string("missing")));
  }
  if (state.point == run.calls.size() && sentinel != sentinel_in(run.after)) {
    problems.push_back("the run had returned, yet its sentinel is " +
                       (sentinel ? *sentinel : std::string("missing")));
  }
  return problems;
}

std::string describe(const hostile::RecordedRun& run, const hostile::PowerLossState& state) {
  std::string text =
      state.point == 0 ? "before the first call" : "after " + run.calls[state.point - 1].text;
  if (state.point == run.calls.size()) text += " (the run's last)";
  text += "; lost:";
  for (const auto lost : state.lost) text += " [" + run.calls[lost].text + "]";
  if (state.lost.empty()) text += " nothing";
  return text;
}

std::uint64_t seed() {
  if (const char* given = std::getenv("MURL_POWER_LOSS_SEED"); given && *given) {
    return std::strtoull(given, nullptr, 10);
  }
  return std::random_device{}();
}

CASERUN_CASE("hostile::power_loss_at_any_moment_leaves_one_notice_and_a_sentinel_that_holds") {
  if (hostile::is_dynamically_linked(hostile::murl_path())) {
    std::cout << "not checkable here: murl is linked dynamically\n";
    return;
  }
  const hostile::Sampling sampling{.every_subset_up_to = 8, .drawn = 256, .seed = seed()};
  std::cout << "seed " << sampling.seed << " (MURL_POWER_LOSS_SEED repeats it)\n";
  std::map<std::string, std::string> reports;  // a state for each outcome that went wrong
  std::size_t failed = 0;
  for (const auto& scenario : kScenarios) {
    const auto sandbox = caserun::require_ok(caserun::TempDir::create("murl-power-loss-"));
    const auto run = record(scenario, sandbox.path());
    CHECK_MSG(run.outside_home.empty(),
              std::string(scenario.label) + " writes outside the home: " + run.outside_home[0]);
    std::size_t went_wrong = 0;
    const auto count = hostile::for_each_power_loss_state(
        run, sampling, [&](const hostile::PowerLossState& state, bool distinct) {
          auto problems = problems_in_the_state(scenario, run, state);
          // A home the run has returned from owes what it wrote, even where the same home seen
          // before the run returned owed less.
          const bool returned = state.point == run.calls.size();
          if (distinct || returned) {
            const auto where = std::string(scenario.label) + ", " + describe(run, state);
            for (auto& problem :
                 problems_after_the_next_runs(scenario, state.tree, returned, where)) {
              problems.push_back(std::move(problem));
            }
          }
          if (problems.empty()) return;
          ++went_wrong;
          std::string outcome;
          for (const auto& problem : problems) outcome += "\n    " + problem;
          // One state for each way of going wrong.
          if (reports.size() < kReportsShown && !reports.contains(outcome)) {
            reports[outcome] = std::string(scenario.label) + ", " + describe(run, state) + ":";
          }
        });
    std::cout << scenario.label << ": " << run.calls_traced << " calls traced, " << run.calls.size()
              << " change or sync the home; " << count.built << " states built, " << count.distinct
              << " distinct homes checked, " << went_wrong << " states went wrong\n";
    failed += went_wrong;
  }
  std::string shown;
  for (const auto& [outcome, state] : reports) shown.append("\n  ").append(state).append(outcome);
  CHECK_MSG(failed == 0, std::to_string(failed) + " states went wrong; one for each way:" + shown);
  std::cout << "every state: one notice for each change owed, a sentinel that holds\n";
}

}  // namespace
