#include "caserun/registry.h"

#include <vector>

namespace caserun {
namespace {

// Built on first use: registrations run during static initialisation, in an order across files
// that nobody controls, so the list must exist before the first of them.
std::vector<Case>& registry() {
  static std::vector<Case> cases;
  return cases;
}

}  // namespace

Registration::Registration(const Case& entry) { registry().push_back(entry); }

std::span<const Case> registered_cases() { return registry(); }

}  // namespace caserun
