// ScopedEnvironment: sets or removes process environment variables for a check and, when it
// goes out of scope, puts back their former raw values in reverse order, so that a variable
// changed twice ends as it began. Hold ENV_LOCK while one exists.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace selfcheck {

class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() {
    for (auto change = saved_.rbegin(); change != saved_.rend(); ++change) {
      apply(change->first, change->second);
    }
  }

  // Removes the variable when `value` is none.
  void set(const std::string& name, const std::optional<std::string>& value) {
    saved_.emplace_back(name, current(name));
    apply(name, value);
  }

  static std::optional<std::string> current(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

 private:
  static void apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace selfcheck
