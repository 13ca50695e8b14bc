// One JSON object per line, as the Rust test harness writes them:
//
//   {"type":"suite","event":"started","test_count":2}   (and "shuffle_seed":S when shuffled)
//   {"type":"test","event":"started","name":"semver::orders"}
//   {"type":"test","name":"semver::orders","event":"ok"}   (with "stdout" under --show-output)
//   {"type":"test","event":"timeout","name":"semver::parses"}   (when a case runs long)
//   {"type":"test","name":"semver::parses","event":"failed","stdout":"...output and report..."}
//   {"type":"suite","event":"failed","passed":1,"failed":1,"ignored":0,"measured":0,
//    "filtered_out":0,"exec_time":0.0012}
#include <nlohmann/json.hpp>
#include <string>

#include "caserun/output.h"
#include "caserun/reporter.h"

namespace caserun {
namespace {

using Json = nlohmann::ordered_json;

void emit(const Json& event) {
  // Case output need not be UTF-8; what is not becomes U+FFFD rather than breaking the line.
  write_console(Console::standard_output,
                event.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
}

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
  explicit JsonReporter(const ReportStyle& style) : show_output_(style.show_output) {}

  void suite_started(std::size_t case_count, std::optional<std::uint64_t> shuffle_seed) override {
    Json event{{"type", "suite"}, {"event", "started"}, {"test_count", case_count}};
    if (shuffle_seed) event["shuffle_seed"] = *shuffle_seed;
    emit(event);
  }

  void case_running_long(std::string_view name) override {
    emit(Json{{"type", "test"}, {"event", "timeout"}, {"name", name}});
  }

  void case_started(std::string_view name) override {
    emit(Json{{"type", "test"}, {"event", "started"}, {"name", name}});
  }

  void case_finished(const CaseResult& result) override {
    Json event{{"type", "test"}, {"name", result.name}, {"event", event_name(result.verdict)}};
    if (result.verdict == Verdict::failed) event["stdout"] = shown_output(result);
    if (result.verdict == Verdict::passed && show_output_ && !result.output.empty()) {
      event["stdout"] = result.output;
    }
    emit(event);
  }

  void suite_finished(std::span<const CaseResult> /*results*/, const Summary& summary) override {
    emit(Json{{"type", "suite"},
              {"event", summary.failed == 0 ? "ok" : "failed"},
              {"passed", summary.passed},
              {"failed", summary.failed},
              {"ignored", summary.ignored},
              {"measured", 0},
              {"filtered_out", summary.filtered_out},
              {"exec_time", summary.seconds}});
  }

 private:
  bool show_output_;
};

}  // namespace

std::unique_ptr<Reporter> make_json_reporter(const ReportStyle& style) {
  return std::make_unique<JsonReporter>(style);
}

}  // namespace caserun
