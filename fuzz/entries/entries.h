// The fuzz targets' entry functions: each takes one input of arbitrary bytes, feeds it to a part
// of murl that reads untrusted text, and checks properties that must hold whatever the bytes.
// libFuzzer builds call them from LLVMFuzzerTestOneInput; the normal tests replay the seed corpus
// and every input a fuzzer ever crashed on through the same functions.
//
// A broken property throws PropertyViolation: libFuzzer reports the escaped exception as a
// crash, the replaying case as a failure with the message.
#pragma once

#include <span>
#include <stdexcept>
#include <string_view>

namespace murl_fuzz {

class PropertyViolation : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Throws PropertyViolation with `what` unless `holds`.
void require(bool holds, const char* what);

void payload(std::string_view input);       // the Stop-hook payload
void sentinel(std::string_view input);      // the sentinel's text
void changelog(std::string_view input);     // old and new version, then a changelog
void semver(std::string_view input);        // up to three versions, parsed and ordered
void perch_record(std::string_view input);  // a session id, then an info.json record
void notice(std::string_view input);        // hostile versions and dates in the notice

struct Target {
  std::string_view name;  // also the directory name under fuzz/corpus and fuzz/regressions
  void (*entry)(std::string_view input);
};

std::span<const Target> targets();

}  // namespace murl_fuzz
