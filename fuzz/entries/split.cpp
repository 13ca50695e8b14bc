/*
 * Cuts lines off a view in place, copying nothing, so results point into the caller's bytes.
 */
#include "split.h"

namespace murl_fuzz {

std::string_view take_line(std::string_view& input) {
  const auto end = input.find('\n');
  const auto line = input.substr(0, end);
  input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  return line;
}

}  // namespace murl_fuzz
