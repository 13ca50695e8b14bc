// failure_of: runs a piece of a case and gives the report with which it stopped, or none when
// it did not stop, so that a check can judge the stop itself.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "caserun/check.h"

namespace selfcheck {

template <typename Body>
std::optional<std::string> failure_of(Body&& body) {
  try {
    std::forward<Body>(body)();
  } catch (const caserun::Failure& failure) {
    return failure.report();
  }
  return std::nullopt;
}

// "none", or the text in debug form: how the checks show an optional text in their messages.
inline std::string shown(const std::optional<std::string>& text) {
  return text ? caserun::debug_form(*text) : std::string("none");
}

}  // namespace selfcheck
