// murl over a home's life: generated histories of Stops, reminds, upgrades, perch changes,
// crashes, kills and damage on a real home and the real murl, each step judged against the
// reference model of the home (delivery_model.h). A failing history is shrunk, and the report
// gives it with the seed that replays it.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "hostile/murl_run.h"
#include "operations.h"

namespace {

// The budget CI runs: histories of at most kSteps steps each.
constexpr int kHistories = 150;
constexpr int kSteps = 30;

std::uint64_t number_from(const char* name, std::uint64_t otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : otherwise;
}

}  // namespace

CASERUN_CASE("model::a_home_s_life_keeps_every_invariant") {
  rc::detail::TestParams params;
  params.seed = number_from("MURL_MODEL_SEED", std::random_device()());
  params.maxSuccess = static_cast<int>(number_from("MURL_MODEL_HISTORIES", kHistories));
  params.maxSize = kSteps;
  params.maxDiscardRatio = 100;
  const bool as_root = ::geteuid() == 0;
  const bool traceable = !hostile::is_dynamically_linked(hostile::murl_path());
  std::size_t steps = 0;
  std::size_t runs = 0;
  const auto started = std::chrono::steady_clock::now();
  const auto property = [&] {
    auto plan = model::first_plan(as_root, traceable);
    model::LiveHome home(plan);
    const auto history = *rc::state::gen::commands(plan, &model::next_operation);
    steps += history.size();
    rc::state::runAll(history, plan, home);
    runs += home.runs();
  };
  rc::detail::TestMetadata metadata;
  metadata.id = "home life";
  const auto result = rc::detail::checkTestable(property, metadata, params);
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::ostringstream report;
  rc::detail::printResultMessage(result, report);
  std::cout << params.maxSuccess << " histories, " << steps << " steps, " << runs
            << " runs of murl in " << seconds << " s (seed " << params.seed << ")\n";
  CHECK_MSG(result.template is<rc::detail::SuccessResult>(),
            report.str() + "\nreplay: MURL_MODEL_SEED=" + std::to_string(params.seed) +
                " MURL_MODEL_HISTORIES=" + std::to_string(params.maxSuccess) +
                " build-ci/bin/model_checks");
}
