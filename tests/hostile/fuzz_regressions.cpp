// Replays every input kept for the fuzz targets (the seed corpus and each input a fuzzer crashed
// on, once fixed) through the same entry functions, so that no fixed fault comes back unseen.
#include <filesystem>
#include <string>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "entries.h"
#include "support/whole_file.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_of(std::string_view target) {
  std::vector<fs::path> inputs;
  for (const char* kind : {"corpus", "regressions"}) {
    const fs::path directory = fs::path(FUZZ_REGRESSIONS_SOURCE_DIR) / "fuzz" / kind / target;
    std::error_code error;
    for (fs::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
      if (it->is_regular_file()) inputs.push_back(it->path());
    }
  }
  return inputs;
}

std::string content_of(const fs::path& path) {
  return caserun::require_ok(support::read_file(path));
}

void replay(std::string_view name) {
  const murl_fuzz::Target* target = nullptr;
  for (const auto& candidate : murl_fuzz::targets()) {
    if (candidate.name == name) target = &candidate;
  }
  CHECK_MSG(target != nullptr, "no fuzz target " + std::string(name));
  const auto inputs = inputs_of(name);
  // The seed corpus is committed: finding nothing means the tree is not where it was built from.
  CHECK_MSG(!inputs.empty(), "no inputs for " + std::string(name));
  for (const auto& input : inputs) {
    try {
      target->entry(content_of(input));
    } catch (const murl_fuzz::PropertyViolation& violation) {
      caserun::fail(input.string() + ": " + violation.what());
    }
  }
}

CASERUN_CASE("fuzz_regressions::changelog") { replay("changelog"); }
CASERUN_CASE("fuzz_regressions::notice") { replay("notice"); }
CASERUN_CASE("fuzz_regressions::payload") { replay("payload"); }
CASERUN_CASE("fuzz_regressions::perch_record") { replay("perch_record"); }
CASERUN_CASE("fuzz_regressions::semver") { replay("semver"); }
CASERUN_CASE("fuzz_regressions::sentinel") { replay("sentinel"); }

}  // namespace
