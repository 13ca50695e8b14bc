#include "caserun/reporter.h"

#include <array>
#include <charconv>

namespace caserun {

std::string shown_output(const CaseResult& result) {
  std::string shown = result.output;
  // The report header starts a line of its own even after output cut off mid-line.
  if (!shown.empty() && shown.back() != '\n') shown += '\n';
  shown += result.failure;
  return shown;
}

std::string fixed_decimals(double value, int digits_after_point) {
  // Room for any duration a run could take; to_chars reports, rather than overruns, a shortfall.
  std::array<char, 64> digits{};
  const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value,
                                          std::chars_format::fixed, digits_after_point);
  if (error != std::errc()) return "0";
  return {digits.data(), end};
}

std::unique_ptr<Reporter> make_reporter(Format format, std::string_view suite_name,
                                        const ReportStyle& style) {
  switch (format) {
    case Format::terse:
      return make_terse_reporter(style);
    case Format::json:
      return make_json_reporter(style);
    case Format::junit:
      return make_junit_reporter(suite_name, style);
    case Format::pretty:
      break;
  }
  return make_pretty_reporter(style);
}

}  // namespace caserun
