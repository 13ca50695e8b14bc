// What is left out of an output, judged a byte at a time at the bounds of its character classes:
// where a cut falls before an unfinished character, and which characters count as white space.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "process/left_out.h"

// Where the kept part is cut back to: before a sequence its last bytes leave unfinished, at the
// bounds of each lead byte's length; bytes that lead nothing stay.
CASERUN_CASE("left_out::a_cut_falls_before_an_unfinished_character") {
  struct Row {
    std::string_view bytes;
    std::size_t complete;
  };
  const std::vector<Row> rows = {
      {"a\xC0", 1},         {"a\xDF", 1},         {"a\xE0\xA0", 1},         {"a\xE0\xA0\x80", 4},
      {"a\xEF\xBF", 1},     {"a\xF0\x90\x80", 1}, {"a\xF0\x90\x80\x80", 5}, {"a\xF7\xBF\xBF", 1},
      {"a\xF8\x80\x80", 4}, {"a\xBF", 2},
  };
  for (const Row& row : rows) {
    CHECK_EQ(process::complete_utf8_prefix(row.bytes), row.complete,
             caserun::debug_form(row.bytes));
  }
}

// Each white space character and its neighbours in the code, given whole and a byte at a time.
CASERUN_CASE("left_out::white_space_is_told_at_the_bounds_of_its_class") {
  struct Row {
    std::string_view bytes;
    bool white_space;
  };
  const std::vector<Row> rows = {
      {"\x08", false},         {"\x09", true},          {"\x0D", true},
      {"\x0E", false},         {"\x1F", false},         {" ", true},
      {"\xC2\x84", false},     {"\xC2\x85", true},      {"\xC2\x86", false},
      {"\xC2\x9F", false},     {"\xC2\xA0", true},      {"\xC2\xA1", false},
      {"\xE1\x9A\x80", true},  {"\xE1\x9A\x81", false}, {"\xE1\x9B\x80", false},
      {"\xE2\x80\x80", true},  {"\xE2\x80\x8A", true},  {"\xE2\x80\x8B", false},
      {"\xE2\x80\xA7", false}, {"\xE2\x80\xA8", true},  {"\xE2\x80\xA9", true},
      {"\xE2\x80\xAA", false}, {"\xE2\x80\xAE", false}, {"\xE2\x80\xAF", true},
      {"\xE2\x81\x9E", false}, {"\xE2\x81\x9F", true},  {"\xE2\x81\xA0", false},
      {"\xE2\x82\x80", false}, {"\xE3\x80\x80", true},  {"\xE3\x80\x81", false},
      {"\xE3\x81\x80", false}, {"\xE4\x80\x80", false}, {"\xE2\x80", false},
  };
  for (const Row& row : rows) {
    process::LeftOutCounter whole;
    whole.add(row.bytes);
    process::LeftOutCounter bytewise;
    for (const char byte : row.bytes) bytewise.add(std::string_view(&byte, 1));
    const std::string label = caserun::debug_form(row.bytes);
    CHECK_EQ(whole.finish().only_white_space, row.white_space, label);
    CHECK_EQ(bytewise.finish().only_white_space, row.white_space, label + ", a byte at a time");
    CHECK_EQ(whole.finish().bytes, std::uint64_t{row.bytes.size()}, label + ": bytes");
  }
}
