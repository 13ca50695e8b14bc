// The Stop-hook payload: what names a session and what marks an active stop hook.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "caserun/temp_dir.h"
#include "murl/payload.h"
#include "support/whole_file.h"

namespace {

// Nothing here is reported as an error: input that does not parse and an object without a usable
// session_id both come back as an empty session with the flag false.
CASERUN_CASE("payload::reads_session_and_stop_hook_flag") {
  struct Row {
    std::string_view bytes;
    std::string_view session;
    bool active;
  };
  // Types are strict: the text "true" leaves the flag false, and the number 7 names no session. An
  // object cut off before its closing brace loses the "s" it already held, while a newline after
  // the object is accepted.
  constexpr Row kRows[] = {
      {R"({"session_id":"test-session"})", "test-session", false},
      {R"({"session_id":"test-session","stop_hook_active":true})", "test-session", true},
      {R"({"session_id":"s","stop_hook_active":false})", "s", false},
      {R"({"session_id":"s","stop_hook_active":"true"})", "s", false},
      {R"({"session_id":7})", "", false},
      {"{}", "", false},
      {"", "", false},
      {"[]", "", false},
      {R"({"session_id":"s")", "", false},
      {"\xff\xfe", "", false},
      {"{\"session_id\":\"s\"}\n", "s", false},
  };
  for (const auto& row : kRows) {
    const auto payload = murl::parse_payload(row.bytes);
    CHECK_EQ(payload.session_id, std::string(row.session), "session of " + std::string(row.bytes));
    CHECK_EQ(payload.stop_hook_active, row.active, "flag of " + std::string(row.bytes));
  }
}

// Bytes beyond the bound mean the input is no Stop hook's, whatever they hold.
CASERUN_CASE("payload::oversized_input_names_no_session") {
  const auto dir = caserun::require_ok(caserun::TempDir::create("murl-payload-"));
  const auto path = dir.path() / "payload";
  // The bound is inclusive, so the two sizes sit on either side of it. Both payloads are
  // well-formed and name "s", which leaves length as the one reason for the second to come back
  // empty.
  for (const std::size_t size : {murl::kMaxPayloadBytes, murl::kMaxPayloadBytes + 1}) {
    const std::string head = R"({"session_id":"s","pad":")";
    // The 2 subtracted is the closing quotation mark and brace: with a head of 25 bytes, size - 27
    // filler bytes bring the total to exactly size.
    const std::string payload = head + std::string(size - head.size() - 2, 'x') + "\"}";
    caserun::require_ok(support::write_file(path, payload));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    CHECK(fd >= 0);
    const auto read = murl::read_payload(fd, murl::Deadline::after(std::chrono::seconds(10)));
    ::close(fd);
    const std::string expected = size <= murl::kMaxPayloadBytes ? "s" : "";
    CHECK_EQ(read.session_id, expected,
             "session of a payload of " + std::to_string(size) + " bytes");
  }
}

// A host that writes part of a payload but never closes the stream does not hold the run past its
// deadline.
CASERUN_CASE("payload::a_stream_left_open_names_no_session_at_the_deadline") {
  int ends[2];
  CHECK(::pipe2(ends, O_CLOEXEC) == 0);
  constexpr std::string_view kPayload = R"({"session_id":"s")";
  CHECK(::write(ends[1], kPayload.data(), kPayload.size()) ==
        static_cast<ssize_t>(kPayload.size()));
  const auto read =
      murl::read_payload(ends[0], murl::Deadline::after(std::chrono::milliseconds(50)));
  ::close(ends[0]);
  ::close(ends[1]);
  CHECK_EQ(read.session_id, std::string(), "session");
  CHECK_MSG(read.problem.find("did not end within the time budget") != std::string::npos,
            "the problem says so: " + read.problem);
}

// The payload ends with its JSON value, not with the stream: a host that keeps its end open
// until the hook exits gets its payload read, and bytes written with it are looked at.
CASERUN_CASE("payload::is_read_to_the_end_of_its_value_on_a_stream_left_open") {
  const struct {
    std::string_view bytes;
    std::string_view session;
  } rows[] = {
      {R"({"session_id":"s"})", "s"},          {"{\"session_id\":\"s\"}\n  \t", "s"},
      {R"({"session_id":"a}\"]"} )", "a}\"]"}, {R"({"session_id":"s"}{"session_id":"t"})", ""},
      {R"({"session_id":"s"} x)", ""},
  };
  for (const auto& row : rows) {
    int ends[2];
    CHECK(::pipe2(ends, O_CLOEXEC) == 0);
    CHECK(::write(ends[1], row.bytes.data(), row.bytes.size()) ==
          static_cast<ssize_t>(row.bytes.size()));
    // Were the end of the stream waited for, the deadline would pass and no session be named.
    const auto read = murl::read_payload(ends[0], murl::Deadline::after(std::chrono::seconds(20)));
    ::close(ends[0]);
    ::close(ends[1]);
    CHECK_EQ(read.session_id, std::string(row.session), "session of " + std::string(row.bytes));
  }
}

// Each way a payload names no session is said, for the user who wired the hook.
CASERUN_CASE("payload::says_why_it_names_no_session") {
  const struct {
    std::string_view bytes;
    std::string_view problem;
  } rows[] = {
      {"", "is empty"},
      {" \n", "is empty"},
      {"session", "is not JSON"},
      {R"({"session_id":"s")", "is not JSON"},
      {"[1]", "is not a JSON object"},
      {"{}", "has no \"session_id\""},
      {R"({"session_id":5})", "\"session_id\" on standard input is not a string"},
      {R"({"session_id":""})", "is empty"},
      {R"({"session_id":"s"} trailing)", "has bytes after its JSON value"},
      {R"({"session_id":"s"}{})", "has bytes after its JSON value"},
  };
  for (const auto& row : rows) {
    const auto payload = murl::parse_payload(row.bytes);
    CHECK_EQ(payload.session_id, std::string(), "session of " + std::string(row.bytes));
    CHECK_MSG(payload.problem.find(row.problem) != std::string::npos,
              "problem of " + std::string(row.bytes) + ": " + payload.problem);
  }
  CHECK_EQ(murl::parse_payload(R"({"session_id":"s"})").problem, std::string(), "a good payload");
}

}  // namespace
