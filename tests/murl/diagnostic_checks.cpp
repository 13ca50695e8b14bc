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
      {"surrogate end \xed\xbf\xbf, after \xee\x80\x80",
       "surrogate end \\xed\\xbf\\xbf, after \xee\x80\x80"},
      {"c1 start \xc2\x80", "c1 start \\xc2\\x80"},
      {std::string_view("nul \0 byte", 10), "nul \\x00 byte"},
      // The first and last characters of each sequence length, and those just outside.
      {"nbsp \xc2\xa0 \xdf\xbf", "nbsp \xc2\xa0 \xdf\xbf"},
      {"c1 end \xc2\x9f", "c1 end \\xc2\\x9f"},
      {"three \xe0\xa0\x80 \xef\xbf\xbd", "three \xe0\xa0\x80 \xef\xbf\xbd"},
      {"overlong three \xe0\x9f\xbf", "overlong three \\xe0\\x9f\\xbf"},
      {"four \xf0\x90\x80\x80 \xf4\x8f\xbf\xbf", "four \xf0\x90\x80\x80 \xf4\x8f\xbf\xbf"},
      {"beyond \xf4\x90\x80\x80", "beyond \\xf4\\x90\\x80\\x80"},
      {"lead \xf5\x80\x80\x80", "lead \\xf5\\x80\\x80\\x80"},
      // A sequence cut by the end of the text, with a continuation byte just past the end.
      {std::string_view("cut \xe2\x80\x94", 6), "cut \\xe2\\x80"},
      {std::string_view("cut \xf0\x9f\x90\xa6", 7), "cut \\xf0\\x9f\\x90"},
      {"last \x80", "last \\x80"},
  };
  for (const auto& row : rows) {
    CHECK_EQ(murl::printable(row.text), std::string(row.shown), std::string(row.shown));
  }
}

}  // namespace
