// The default format, line by line as cases finish:
//
//   running 2 tests
//   test semver::orders ... ok
//   test semver::parses ... FAILED
//
// then, under --show-output, the successes section, then the failures section and the result
// line. --report-time ends a result line with the case's time ("ok <0.012s>"), --color dresses
// the verdict words.
#include <string>

#include "caserun/output.h"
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
  explicit PrettyReporter(const ReportStyle& style) : style_(style) {}

  void suite_started(std::size_t case_count, std::optional<std::uint64_t> shuffle_seed) override {
    write_console(Console::standard_output, "\n" + running_line(case_count, shuffle_seed) + "\n");
  }

  void case_running_long(std::string_view name) override {
    write_console(Console::standard_output, long_running_line(name));
  }

  void case_finished(const CaseResult& result) override {
    const std::string_view word = verdict_word(result.verdict);
    std::string line =
        "test " + std::string(result.name) + " ... " + dressed(word, result.verdict, style_.colour);
    // An ignored case did not run, so it has no time to show.
    if (style_.report_time && result.verdict != Verdict::ignored) {
      line += " <" + fixed_decimals(result.seconds, 3) + "s>";
    }
    write_console(Console::standard_output, line + "\n");
  }

  void suite_finished(std::span<const CaseResult> results, const Summary& summary) override {
    const std::string successes =
        style_.show_output ? successes_section(results, style_.terminal) : "";
    write_console(Console::standard_output, successes + failures_section(results, style_.terminal) +
                                                result_line(summary, style_.colour));
  }

 private:
  ReportStyle style_;
};

}  // namespace

std::unique_ptr<Reporter> make_pretty_reporter(const ReportStyle& style) {
  return std::make_unique<PrettyReporter>(style);
}

}  // namespace caserun
