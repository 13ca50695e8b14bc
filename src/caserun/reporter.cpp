#include "caserun/reporter.h"

namespace caserun {

std::unique_ptr<Reporter> make_reporter(Format format, std::string_view suite_name,
                                        const ReportStyle& style) {
  switch (format) {
    case Format::terse:
      return make_terse_reporter(style);
    case Format::json:
      return make_json_reporter();
    case Format::junit:
      return make_junit_reporter(suite_name);
    case Format::pretty:
      break;
  }
  return make_pretty_reporter(style);
}

}  // namespace caserun
