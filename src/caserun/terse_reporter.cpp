// One character per finished case, '.' passed, 'F' failed, 'i' ignored (coloured as the pretty
// format's verdict words under --color), then (under
// --show-output) the successes section, the failures section and the result line:
//
//   running 3 tests
//   .Fi
#include "caserun/output.h"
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
  explicit TerseReporter(const ReportStyle& style)
      : show_output_(style.show_output), colour_(style.colour), terminal_(style.terminal) {}

  void suite_started(std::size_t case_count, std::optional<std::uint64_t> shuffle_seed) override {
    write_console(Console::standard_output, running_line(case_count, shuffle_seed) + "\n");
  }

  // On a line of its own: the marks so far end theirs, and the next ones start a new one.
  void case_running_long(std::string_view name) override {
    write_console(Console::standard_output, (marks_on_line_ ? "\n" : "") + long_running_line(name));
    marks_on_line_ = false;
  }

  void case_finished(const CaseResult& result) override {
    write_console(Console::standard_output,
                  dressed(verdict_mark(result.verdict), result.verdict, colour_));
    marks_on_line_ = true;
  }

  void suite_finished(std::span<const CaseResult> results, const Summary& summary) override {
    const std::string successes = show_output_ ? successes_section(results, terminal_) : "";
    // The marks' line is ended by what follows: each section and the result line start with a
    // line end of their own.
    write_console(Console::standard_output,
                  successes + failures_section(results, terminal_) + result_line(summary, colour_));
  }

 private:
  bool show_output_;
  bool colour_;
  bool terminal_;
  bool marks_on_line_ = false;
};

}  // namespace

std::unique_ptr<Reporter> make_terse_reporter(const ReportStyle& style) {
  return std::make_unique<TerseReporter>(style);
}

}  // namespace caserun
