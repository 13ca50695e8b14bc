// support::Result and Status held to what their header promises, misuse included: an accessor
// of the side that is not there throws rather than giving something that looks like an answer,
// and an Error without words is still a failure.
#include <string>
#include <variant>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "support/result.h"

namespace {

template <typename Access>
bool throws_bad_access(Access access) {
  try {
    access();
  } catch (const std::bad_variant_access&) {
    return true;
  }
  return false;
}

}  // namespace

CASERUN_CASE("result::the_absent_side_throws_and_the_present_one_answers") {
  const support::Result<std::string> value(std::string("kept"));
  const support::Result<std::string> error(support::Error{"open x: denied"});
  CHECK(value.ok() && !error.ok());
  CHECK_EQ(value.value(), std::string("kept"), "value");
  CHECK_EQ(error.message(), std::string("open x: denied"), "message");
  CHECK_EQ(error.error().message, std::string("open x: denied"), "error");
  CHECK_MSG(throws_bad_access([&] { (void)error.value(); }), "value() on an error");
  CHECK_MSG(throws_bad_access([&] { (void)*error; }), "operator* on an error");
  CHECK_MSG(throws_bad_access([&] { (void)value.message(); }), "message() on a value");
  CHECK_MSG(throws_bad_access([&] { (void)value.error(); }), "error() on a value");
}

CASERUN_CASE("result::a_status_that_succeeded_has_no_words_and_an_error_without_words_fails") {
  const support::Status succeeded;
  CHECK(succeeded.ok());
  CHECK_EQ(succeeded.message(), std::string(), "message() on success");
  CHECK_EQ(succeeded.error().message, std::string(), "error() on success");
  const support::Status wordless(support::Error{""});
  const support::Result<int> wordless_result(support::Error{""});
  CHECK_MSG(!wordless.ok() && !wordless_result.ok(), "Error{\"\"} is a failure");
  CHECK_MSG(!static_cast<bool>(wordless), "its bool conversion says so too");
}
