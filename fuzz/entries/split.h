// Cutting one fuzz input into the several texts an entry needs.
#pragma once

#include <string_view>

namespace murl_fuzz {

// The text before the first line feed of `input` (all of it when there is none); `input` keeps
// what follows the line feed.
std::string_view take_line(std::string_view& input);

}  // namespace murl_fuzz
