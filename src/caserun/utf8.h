// Reading UTF-8 one character at a time, for the report forms that must escape or replace what is
// not valid text (debug forms, XML).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace caserun {

struct Utf8Char {
  char32_t code_point;
  std::size_t length;  // bytes taken from the text, 1 to 4
};

// The character at the start of `text`, or none when it does not start with a complete, shortest
// form encoding of a Unicode scalar value (so surrogates and overlong forms are refused).
std::optional<Utf8Char> decode_utf8(std::string_view text);

}  // namespace caserun
