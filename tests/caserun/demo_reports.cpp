// Demo cases that fail through each report form. They stand here out of name order on purpose:
// the runner must sort them.
#include <cstdint>
#include <optional>
#include <string>

#include "caserun/check.h"
#include "caserun/output.h"
#include "caserun/registry.h"
#include "support/result.h"

CASERUN_CASE("demo::require_ok_msg_fails") {
  const support::Result<int> result = support::Error{"No such file or directory"};
  caserun::require_ok(result, "read the sentinel");
}

CASERUN_CASE("demo::check_fails") {
  caserun::out() << "to out\n";
  caserun::note_for_failure("replaced by the later note");
  caserun::err() << "to err\n";
  caserun::note_for_failure("noted for the failure");
  CHECK(1 + 1 == 3);
}

CASERUN_CASE("demo::check_msg_fails") {
  // Bytes a report format must escape or replace.
  caserun::out() << "control \x01 and invalid \xff bytes\n";
  const int count = 2;
  // Around the bounds of what XML may carry: U+D7FF, U+E000, U+FFFD, U+FFFE, U+10000.
  CHECK_MSG(count == 3,
            "own message: " + std::to_string(count) +
                " <markup> & \"quotes\" \xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xEF\xBF\xBE"
                "\xF0\x90\x80\x80");
}

CASERUN_CASE("demo::check_eq_texts") {
  const std::string text = std::string("tab\there \"quoted\" back\\slash\nnew\rline") + '\0' +
                           "\x01\x7f\xc2\x85\xc3\xa9\xff";
  CHECK_EQ(text, std::string("plain"), "texts differ");
}

CASERUN_CASE("demo::check_eq_numbers") { CHECK_EQ(std::int64_t{2} + 2, 5, "sums differ"); }

CASERUN_CASE("demo::require_some_msg_fails") {
  caserun::require_some(std::optional<std::string>(), "no perch for session abc");
}

CASERUN_CASE("demo::require_some_fails") { caserun::require_some(std::optional<int>()); }

CASERUN_CASE("demo::require_ok_fails") {
  const support::Result<int> result = support::Error{"open spool.db: Permission denied"};
  caserun::require_ok(result);
}
