// What a case wrote reaches a terminal only as text: controls escaped, bytes that are no UTF-8
// replaced, line feeds, tabs and printable text beyond ASCII kept.
#include <string>
#include <string_view>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "caserun/text_report.h"

CASERUN_CASE("report::terminal_safe_escapes_controls_at_the_edges_of_their_classes") {
  const struct {
    std::string_view text;
    std::string_view shown;
  } rows[] = {
      {"line\n\ttab", "line\n\ttab"},
      {"\x1b]0;title\x07 \r", "\\u{1b}]0;title\\u{7} \\r"},
      {"\x1f \x7e\x7f", "\\u{1f} ~\\u{7f}"},
      {"\xc2\x80 \xc2\x9f \xc2\xa0", "\\u{80} \\u{9f} \xc2\xa0"},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
      {"bad \xff cut \xe2\x9c", "bad \xef\xbf\xbd cut \xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& row : rows) {
    CHECK_EQ(caserun::terminal_safe(row.text), std::string(row.shown), std::string(row.shown));
  }
}
