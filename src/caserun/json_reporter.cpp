// One JSON object per line, as the Rust test harness writes them, spaced as it spaces them:
//
//   { "type": "suite", "event": "started", "test_count": 2 }   (and "shuffle_seed": S when
//   shuffled) { "type": "test", "event": "started", "name": "semver::orders" } { "type": "test",
//   "name": "semver::orders", "event": "ok" }   (with "exec_time": 0.0012 under
//                                                                   --report-time, "stdout" under
//                                                                   --show-output)
//   { "type": "test", "event": "timeout", "name": "semver::parses" }   (when a case runs long)
//   { "type": "test", "name": "semver::parses", "event": "failed", "stdout": "...report..." }
//   { "type": "suite", "event": "failed", "passed": 1, "failed": 1, "ignored": 0, "measured": 0,
//     "filtered_out": 0, "exec_time": 0.0012 }
//
// and, for --list, the discovery events:
//
//   { "type": "suite", "event": "discovery" }
//   { "type": "test", "event": "discovered", "name": "semver::orders", "ignore": false,
//     "ignore_message": "" }
//   { "type": "suite", "event": "completed", "tests": 1, "benchmarks": 0, "total": 1,
//     "ignored": 0 }
#include <algorithm>
#include <array>
#include <charconv>
#include <nlohmann/json.hpp>
#include <string>

#include "caserun/output.h"
#include "caserun/reporter.h"

namespace caserun {
namespace {

using Json = nlohmann::ordered_json;

// Seconds as the harness prints them: the shortest digits that read back the same, never an
// exponent.
std::string seconds_text(double seconds) {
  std::array<char, 400> digits{};
  const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), seconds,
                                          std::chars_format::fixed);
  if (error != std::errc()) return fixed_decimals(seconds, 6);
  return {digits.data(), end};
}

// A flat object as one line: { "key": value, ... }.
class Event {
 public:
  Event& text(std::string_view key, std::string_view value) {
    // Case output need not be UTF-8; what is not becomes U+FFFD rather than breaking the line.
    return raw(key, Json(value).dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  Event& number(std::string_view key, std::uint64_t value) {
    return raw(key, std::to_string(value));
  }
  Event& seconds(std::string_view key, double value) { return raw(key, seconds_text(value)); }
  Event& flag(std::string_view key, bool value) { return raw(key, value ? "true" : "false"); }

  std::string line() const { return "{ " + members_ + " }\n"; }

 private:
  Event& raw(std::string_view key, std::string_view value) {
    if (!members_.empty()) members_ += ", ";
    members_ += Json(key).dump() + ": " + std::string(value);
    return *this;
  }

  std::string members_;
};

void emit(const Event& event) { write_console(Console::standard_output, event.line()); }

std::string_view event_name(Verdict verdict) {
  switch (verdict) {
    case Verdict::passed:
      return "ok";
    case Verdict::failed:
      return "failed";
    case Verdict::ignored:
      break;
  }
  return "ignored";
}

class JsonReporter : public Reporter {
 public:
  explicit JsonReporter(const ReportStyle& style)
      : show_output_(style.show_output), report_time_(style.report_time) {}

  void suite_started(std::size_t case_count, std::optional<std::uint64_t> shuffle_seed) override {
    Event event;
    event.text("type", "suite").text("event", "started").number("test_count", case_count);
    if (shuffle_seed) event.number("shuffle_seed", *shuffle_seed);
    emit(event);
  }

  void case_running_long(std::string_view name) override {
    emit(Event().text("type", "test").text("event", "timeout").text("name", name));
  }

  void case_started(std::string_view name) override {
    emit(Event().text("type", "test").text("event", "started").text("name", name));
  }

  void case_finished(const CaseResult& result) override {
    Event event;
    event.text("type", "test").text("name", result.name).text("event", event_name(result.verdict));
    // An ignored case did not run, so it has no time to give.
    if (report_time_ && result.verdict != Verdict::ignored) {
      event.seconds("exec_time", result.seconds);
    }
    if (result.verdict == Verdict::failed) event.text("stdout", shown_output(result));
    if (result.verdict == Verdict::passed && show_output_ && !result.output.empty()) {
      event.text("stdout", result.output);
    }
    emit(event);
  }

  void suite_finished(std::span<const CaseResult> /*results*/, const Summary& summary) override {
    emit(Event()
             .text("type", "suite")
             .text("event", summary.failed == 0 ? "ok" : "failed")
             .number("passed", summary.passed)
             .number("failed", summary.failed)
             .number("ignored", summary.ignored)
             .number("measured", 0)
             .number("filtered_out", summary.filtered_out)
             .seconds("exec_time", summary.seconds));
  }

 private:
  bool show_output_;
  bool report_time_;
};

}  // namespace

std::unique_ptr<Reporter> make_json_reporter(const ReportStyle& style) {
  return std::make_unique<JsonReporter>(style);
}

std::string json_listing(std::span<const Case> cases) {
  std::string listing = Event().text("type", "suite").text("event", "discovery").line();
  for (const Case& entry : cases) {
    listing += Event()
                   .text("type", "test")
                   .text("event", "discovered")
                   .text("name", entry.name)
                   .flag("ignore", entry.ignored)
                   .text("ignore_message", "")
                   .line();
  }
  const auto ignored = static_cast<std::size_t>(std::ranges::count(cases, true, &Case::ignored));
  listing += Event()
                 .text("type", "suite")
                 .text("event", "completed")
                 .number("tests", cases.size())
                 .number("benchmarks", 0)
                 .number("total", cases.size())
                 .number("ignored", ignored)
                 .line();
  return listing;
}

}  // namespace caserun
