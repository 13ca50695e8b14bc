// --shuffle and --shuffle-seed: the order the cases run in comes from a seed, the report names
// the seed, and the seed replays the order.
#include <algorithm>
#include <array>
#include <cstddef>
#include <regex>
#include <string>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "caserun/shuffle.h"
#include "demo_run.h"

namespace {

using caserun_checks::joined;
using caserun_checks::lines_of;
using caserun_checks::run_demo;

// Runs the demo cases under various shuffle options and compares the orders in which their
// verdicts appear. run_shuffled adds the options that make an order observable, then parses the
// text report into a ShuffledRun, which the first two checks compare between runs. The JSON check
// reads the first event straight from the output, and the last check calls shuffle_in_place
// directly, with no process started.
struct ShuffledRun {
  std::string running_line;
  std::vector<std::string> order;  // the cases' names as their verdicts came, one thread
};

ShuffledRun run_shuffled(std::vector<std::string> arguments) {
  // With several workers a quick case could report before one that started earlier, so the order
  // of verdicts would no longer show the order of the shuffle.
  arguments.insert(arguments.end(), {"--test-threads", "1", "demo::"});
  const auto output = run_demo(arguments);
  const std::vector<std::string> lines = lines_of(output.standard_output);
  // Also guards the read of lines[1] below.
  CHECK_MSG(lines.size() > 2, "report:\n" + output.standard_output);
  ShuffledRun run{.running_line = lines[1], .order = {}};
  static const std::regex verdict(R"(test (\S+) \.\.\. (ok|FAILED|ignored))");
  for (const std::string& line : lines) {
    std::smatch match;
    // The whole line has to match, so other report lines add nothing: "test demo::passes ... ok"
    // adds demo::passes, while the running line is skipped.
    if (std::regex_match(line, match, verdict)) run.order.push_back(match[1].str());
  }
  return run;
}

}  // namespace

CASERUN_CASE("shuffle::a_seed_gives_one_order_and_the_report_names_it") {
  const ShuffledRun first = run_shuffled({"--shuffle-seed", "1234"});
  CHECK_EQ(first.running_line, std::string("running 15 tests (shuffle seed: 1234)"),
           "running line");
  std::vector<std::string> in_name_order = first.order;
  std::ranges::sort(in_name_order);
  // Sorting puts equal names side by side, so finding no equal neighbours among 15 entries means
  // 15 different cases ran.
  CHECK_MSG(std::ranges::adjacent_find(in_name_order) == in_name_order.end() &&
                in_name_order.size() == 15,
            "not every case ran once:" + joined(first.order));
  CHECK_MSG(first.order.front() == "demo::ignored",
            "ignored cases come first:" + joined(first.order));
  CHECK_MSG(first.order != in_name_order, "seed 1234 kept the name order");

  // The seed is joined with = here, so this also checks that both spellings of the option mean the
  // same seed.
  const ShuffledRun again = run_shuffled({"--shuffle-seed=1234"});
  CHECK_MSG(again.order == first.order,
            "seed 1234 gave" + joined(first.order) + "\nthen" + joined(again.order));
  const ShuffledRun other = run_shuffled({"--shuffle-seed", "1235"});
  CHECK_MSG(other.order != first.order, "seeds 1234 and 1235 gave the same order");
}

CASERUN_CASE("shuffle::the_seed_a_shuffled_run_names_replays_its_order") {
  const ShuffledRun shuffled = run_shuffled({"--shuffle"});
  static const std::regex named(R"(running 15 tests \(shuffle seed: ([0-9]+)\))");
  std::smatch seed;
  // The submatches in seed point into shuffled.running_line, so that string must stay alive and
  // unchanged until seed[1] has been read.
  CHECK_MSG(std::regex_match(shuffled.running_line, seed, named),
            "running line: " + shuffled.running_line);
  const ShuffledRun replayed = run_shuffled({"--shuffle-seed", seed[1].str()});
  CHECK_MSG(replayed.order == shuffled.order,
            "shuffled" + joined(shuffled.order) + "\nreplayed" + joined(replayed.order));
}

CASERUN_CASE("shuffle::json_names_the_seed_at_the_start") {
  // Without --exact the filter selects two cases, hence the test_count of 2 below.
  const auto output = run_demo({"--format", "json", "--shuffle-seed", "7", "demo::passes"});
  const std::vector<std::string> events = lines_of(output.standard_output);
  CHECK_MSG(!events.empty(), "no events");
  CHECK_EQ(
      events.front(),
      std::string(R"({ "type": "suite", "event": "started", "test_count": 2, "shuffle_seed": 7 })"),
      "first event");
}

// A seed must give the same order whichever build runs it: the order of one seed, fixed here,
// catches a change of engine or of how it is drawn from.
CASERUN_CASE("shuffle::a_seed_gives_the_same_order_in_every_build") {
  // Each item equals its starting index, so the expected order reads as old positions: the leading
  // 7 is the last item moved to the front.
  std::array<std::size_t, 8> items = {0, 1, 2, 3, 4, 5, 6, 7};
  caserun::shuffle_in_place(items, 42);
  const std::array<std::size_t, 8> expected = {7, 0, 5, 1, 2, 4, 3, 6};
  CHECK_MSG(items == expected, "seed 42 ordered 0..7 differently");
}
