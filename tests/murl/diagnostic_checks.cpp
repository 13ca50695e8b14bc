// Diagnostics stay one line of text a terminal shows as it is, whatever a path or value holds.
#include <string>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "murl/diagnostic.h"

namespace {

CASERUN_CASE("diagnostic::escapes_what_a_terminal_would_act_on") {
  const struct {
    std::string_view text;
    std::string_view shown;
  } rows[] = {
      {"/home/a b/spool.db: open: no such file", "/home/a b/spool.db: open: no such file"},
      {"line\nbreak\r\ttab", "line\\nbreak\\r\\ttab"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"del\x7f", "del\\x7f"},
      {"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x90\xa6", "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x90\xa6"},
      {"c1 \xc2\x9b"
       "31m",
       "c1 \\xc2\\x9b31m"},
      {"bare \x9b"
       "31m",
       "bare \\x9b31m"},
      {"cut \xe2\x80", "cut \\xe2\\x80"},
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {std::string_view("nul \0 byte", 10), "nul \\x00 byte"},
  };
  for (const auto& row : rows) {
    CHECK_EQ(murl::printable(row.text), std::string(row.shown), std::string(row.shown));
  }
}

}  // namespace
