#include "caserun/decimal.h"

#include <array>
#include <charconv>

namespace caserun {

std::string fixed_decimals(double value, int digits_after_point) {
  // Room for any duration a run could take; to_chars reports, rather than overruns, a shortfall.
  std::array<char, 64> digits{};
  const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value,
                                          std::chars_format::fixed, digits_after_point);
  if (error != std::errc()) return "0";
  return {digits.data(), end};
}

}  // namespace caserun
