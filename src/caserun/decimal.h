// Seconds as reports print them: fixed-point, a set number of digits after the point.
#pragma once

#include <string>

namespace caserun {

// fixed_decimals(1.234, 2) is "1.23"; never an exponent.
std::string fixed_decimals(double value, int digits_after_point);

}  // namespace caserun
