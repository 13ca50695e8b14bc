// The default format, line by line as cases finish:
//
//   running 2 tests
//   test semver::orders ... ok
//   test semver::parses ... FAILED
//
// then the failures section and the result line.
#include <string>

#include "caserun/console.h"
#include "caserun/reporter.h"
#include "caserun/text_report.h"

namespace caserun {
namespace {

std::string_view verdict_word(Verdict verdict) {
  switch (verdict) {
    case Verdict::passed:
      return "ok";
    case Verdict::failed:
      return "FAILED";
    case Verdict::ignored:
      break;
  }
  return "ignored";
}

class PrettyReporter : public Reporter {
 public:
  void suite_started(std::size_t case_count) override {
    write_console(Console::standard_output, "\n" + running_line(case_count) + "\n");
  }

  void case_finished(const CaseResult& result) override {
    write_console(Console::standard_output, "test " + std::string(result.name) + " ... " +
                                                std::string(verdict_word(result.verdict)) + "\n");
  }

  void suite_finished(std::span<const CaseResult> results, const Summary& summary) override {
    write_console(Console::standard_output, failures_section(results) + result_line(summary));
  }
};

}  // namespace

std::unique_ptr<Reporter> make_pretty_reporter() { return std::make_unique<PrettyReporter>(); }

}  // namespace caserun
