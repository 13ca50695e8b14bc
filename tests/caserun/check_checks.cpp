// The standard report texts that cases build through check.h, checked in-process.
#include <cstdint>
#include <string>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"

// Pins the exact wording of failure reports by comparing what debug_form and failed_equality
// return with literal texts. The comparisons are themselves made with CHECK_EQ, so the last case
// provokes a failure on purpose and catches the Failure to read its report, which ties the
// helpers' wording to the macro.
CASERUN_CASE("check::debug_form_quotes_and_escapes_texts") {
  struct Row {
    std::string text;
    std::string debug;
  };
  const std::vector<Row> rows = {
      {"", R"("")"},
      {"plain 1.10.10", R"("plain 1.10.10")"},
      {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string("nul\0end", 7), R"("nul\0end")"},
      {"\x01\x1b\x1f\x7f", R"("\u{1}\u{1b}\u{1f}\u{7f}")"},
      {"next line \xc2\x85 C1", R"("next line \u{85} C1")"},
      // The edges of the control classes: the last of each is escaped, what follows is kept.
      {"\x1f \x7e\x7f \xc2\x9f\xc2\xa0", "\"\\u{1f} ~\\u{7f} \\u{9f}\xc2\xa0\""},
      {"caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80 ' kept",
       "\"caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80 ' kept\""},
      {"bad \xff byte", R"("bad \xff byte")"},
      {"cut \xe2\x9c", R"("cut \xe2\x9c")"},
      {"overlong \xc0\xaf", R"("overlong \xc0\xaf")"},
      {"surrogate \xed\xa0\x80", R"("surrogate \xed\xa0\x80")"},
  };
  for (const Row& row : rows) {
    CHECK_EQ(caserun::debug_form(row.text), row.debug, "debug form");
  }
}

CASERUN_CASE("check::debug_form_of_numbers_and_booleans_is_as_they_print") {
  CHECK_EQ(caserun::debug_form(-42), std::string("-42"), "int");
  CHECK_EQ(caserun::debug_form(std::int64_t{1} << 40), std::string("1099511627776"), "int64");
  CHECK_EQ(caserun::debug_form(true), std::string("true"), "bool");
}

CASERUN_CASE("check::failed_equality_names_message_and_both_values") {
  CHECK_EQ(caserun::failed_equality("sentinel changed", "\"1.10.9\"", "\"1.10.10\""),
           std::string("assertion `left == right` failed: sentinel changed\n"
                       "  left: \"1.10.9\"\n"
                       " right: \"1.10.10\""),
           "with a message");
  // An empty message takes its colon and space with it.
  CHECK_EQ(caserun::failed_equality("", "1", "0"),
           std::string("assertion `left == right` failed\n  left: 1\n right: 0"),
           "without a message");
}

CASERUN_CASE("check::check_eq_fails_only_when_the_values_differ") {
  CHECK_EQ(std::string("same"), std::string("same"), "equal texts");
  try {
    CHECK_EQ(std::string("a\"b"), std::string("ab"), "texts differ");
  } catch (const caserun::Failure& failure) {
    CHECK_EQ(failure.report(),
             std::string("assertion `left == right` failed: texts differ\n"
                         "  left: \"a\\\"b\"\n right: \"ab\""),
             "report");
    return;
  }
  // Reached only when nothing was thrown; it stands outside the try so that the handler above
  // cannot catch it.
  caserun::fail("CHECK_EQ let two different texts pass");
}
