// A value quoted in a diagnostic reads as the JSON the user wrote: text beyond ASCII as it is,
// what JSON escapes escaped, and bytes that are no UTF-8 replaced rather than fatal.
#include <string>
#include <string_view>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "murl/diagnostic.h"

namespace {

CASERUN_CASE("diagnostic::a_quoted_value_keeps_its_text_beyond_ascii") {
  const struct {
    std::string_view text;
    std::string_view quoted;
  } rows[] = {
      {"1.2.3", R"("1.2.3")"},
      {"caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x90\xa6",
       "\"caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x90\xa6\""},
      {"say \"hi\" \\ \n\x01", R"("say \"hi\" \\ \n\u0001")"},
      {"bad \xff byte", "\"bad \xef\xbf\xbd byte\""},
  };
  for (const auto& row : rows) {
    CHECK_EQ(murl::json_quoted(row.text), std::string(row.quoted), std::string(row.text));
  }
}

}  // namespace
