// One character per finished case, '.' passed, 'F' failed, 'i' ignored, then the failures
// section and the result line:
//
//   running 3 tests
//   .Fi
#include "caserun/console.h"
#include "caserun/reporter.h"
#include "caserun/text_report.h"

namespace caserun {
namespace {

std::string_view verdict_mark(Verdict verdict) {
  switch (verdict) {
    case Verdict::passed:
      return ".";
    case Verdict::failed:
      return "F";
    case Verdict::ignored:
      break;
  }
  return "i";
}

class TerseReporter : public Reporter {
 public:
  void suite_started(std::size_t case_count) override {
    write_console(Console::standard_output, running_line(case_count) + "\n");
  }

  void case_finished(const CaseResult& result) override {
    write_console(Console::standard_output, verdict_mark(result.verdict));
  }

  void suite_finished(std::span<const CaseResult> results, const Summary& summary) override {
    write_console(Console::standard_output,
                  "\n" + failures_section(results) + result_line(summary));
  }
};

}  // namespace

std::unique_ptr<Reporter> make_terse_reporter() { return std::make_unique<TerseReporter>(); }

}  // namespace caserun
