// A registered case: a named function the runner calls on one of its worker threads.
// A case passes by returning and fails by throwing caserun::Failure (see check.h).
#pragma once

#include <string_view>

namespace caserun {

enum class Kind { unit_check, integration_check };

struct Case {
  std::string_view name;
  void (*function)();
  bool ignored = false;      // skipped unless --ignored or --include-ignored
  bool should_fail = false;  // passes only when the function fails
  Kind kind = Kind::unit_check;
};

}  // namespace caserun
