// Reading UTF-8 at the bounds of each sequence length: the shortest forms taken, the overlong ones,
// the surrogates and what lies past U+10FFFF refused, whatever the report forms then make of them.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "support/utf8.h"

namespace {

std::string shown(std::string_view bytes) {
  const auto character = support::decode_utf8(bytes);
  if (!character) return "refused";
  char text[24];
  std::snprintf(text, sizeof text, "U+%04X in %zu", static_cast<unsigned>(character->code_point),
                character->length);
  return text;
}

}  // namespace

CASERUN_CASE("utf8::each_length_is_read_between_its_bounds") {
  struct Row {
    std::string_view bytes;
    std::string_view read;
  };
  const std::vector<Row> rows = {
      {"\x7F", "U+007F in 1"},
      {"\x80", "refused"},
      {"\xC1\xBF", "refused"},  // U+007F in two bytes
      {"\xC2\x80", "U+0080 in 2"},
      {"\xDF\xBF", "U+07FF in 2"},
      {"\xE0\x9F\xBF", "refused"},  // U+07FF in three bytes
      {"\xE0\xA0\x80", "U+0800 in 3"},
      {"\xED\x9F\xBF", "U+D7FF in 3"},
      {"\xED\xA0\x80", "refused"},  // U+D800
      {"\xED\xBF\xBF", "refused"},  // U+DFFF
      {"\xEE\x80\x80", "U+E000 in 3"},
      {"\xEF\xBF\xBF", "U+FFFF in 3"},
      {"\xF0\x8F\xBF\xBF", "refused"},  // U+FFFF in four bytes
      {"\xF0\x90\x80\x80", "U+10000 in 4"},
      {"\xF4\x8F\xBF\xBF", "U+10FFFF in 4"},
      {"\xF4\x90\x80\x80", "refused"},  // U+110000
      {"\xF8\x90\x80\x80", "refused"},  // F8 leads no sequence
      {"\xE0\xA0", "refused"},
      {"\xE0\xA0\x41", "refused"},
  };
  for (const Row& row : rows) {
    CHECK_EQ(shown(row.bytes), std::string(row.read), caserun::debug_form(row.bytes));
  }
}
