// The child's environment: this process's own, with the command's changes applied in order.
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "probe.h"

namespace {

constexpr const char* kInherited = "PROCESS_CHECKS_INHERITED";
constexpr const char* kFresh = "PROCESS_CHECKS_FRESH";

// Set before main, while the process has one thread: setenv races with a run on another thread
// reading the environment.
const bool kInheritedIsSet = ::setenv(kInherited, "from the parent", 1) == 0;

struct Change {
  std::string_view name;
  std::optional<std::string_view> value;  // none removes the variable
};

struct Row {
  std::string_view label;
  std::vector<Change> changes;
  std::string_view expected;  // the child's kFresh, then its kInherited, one per line
};

CASERUN_CASE("process::environment_changes_apply_in_order") {
  CHECK(kInheritedIsSet);
  const std::vector<Row> rows = {
      {"no changes", {}, "<unset>\nfrom the parent\n"},
      {"set", {{kFresh, "1"}}, "1\nfrom the parent\n"},
      {"set to empty", {{kFresh, ""}}, "\nfrom the parent\n"},
      {"set to a value holding =", {{kFresh, "a=b"}}, "a=b\nfrom the parent\n"},
      {"replace inherited", {{kInherited, "changed"}}, "<unset>\nchanged\n"},
      {"remove inherited", {{kInherited, std::nullopt}}, "<unset>\n<unset>\n"},
      {"set after remove", {{kInherited, std::nullopt}, {kInherited, "back"}}, "<unset>\nback\n"},
      {"remove after set", {{kFresh, "1"}, {kFresh, std::nullopt}}, "<unset>\nfrom the parent\n"},
      {"last set wins", {{kFresh, "1"}, {kFresh, "2"}}, "2\nfrom the parent\n"},
      {"remove a prefix of a name",
       {{"PROCESS_CHECKS_INHERIT", std::nullopt}},
       "<unset>\nfrom the parent\n"},
  };
  for (const Row& row : rows) {
    auto command = process_checks::probe("env");
    command.arg(kFresh).arg(kInherited);
    for (const Change& change : row.changes) {
      if (change.value) {
        command.env(std::string(change.name), std::string(*change.value));
      } else {
        command.env_remove(std::string(change.name));
      }
    }
    const auto output = caserun::require_ok(command.run());
    CHECK_EQ(output.standard_output, std::string(row.expected), row.label);
  }
  // The changes were the child's alone.
  CHECK_EQ(std::string(std::getenv(kInherited)), std::string("from the parent"),
           "the parent's inherited variable");
  CHECK(std::getenv(kFresh) == nullptr);
}

}  // namespace
