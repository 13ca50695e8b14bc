// Standard streams: the payload reaches standard input whole, and both outputs come back whole,
// whatever the child does with its pipes.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "caserun/temp_dir.h"
#include "probe.h"

namespace {

std::size_t mebibytes(std::size_t count) { return count << 20; }

// Bytes of every value, NUL included, in a run that no chunk size divides.
std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

// Empty when equal; otherwise where they part, which says more than megabytes in a report.
std::string difference(std::string_view got, std::string_view expected) {
  std::size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  if (at == got.size() && at == expected.size()) return "";
  return "got " + std::to_string(got.size()) + " bytes, expected " +
         std::to_string(expected.size()) + ", first difference at byte " + std::to_string(at);
}

CASERUN_CASE("process::payload_reaches_standard_input_byte_exact") {
  struct Row {
    std::string_view label;
    std::optional<std::string> payload;
  };
  const std::vector<Row> rows = {
      {"no payload", std::nullopt},
      {"empty payload", ""},
      {"JSON text", R"({"session_id":"test-session"})"},
      {"NUL bytes", std::string("a\0b\0\0", 5)},
      {"8 MiB", patterned(mebibytes(8))},
  };
  for (const Row& row : rows) {
    auto command = process_checks::probe("cat");
    if (row.payload) command.payload(*row.payload);
    const auto output = caserun::require_ok(command.run());
    CHECK_EQ(output.status, process::ExitStatus::exited(0), row.label);
    const std::string mismatch = difference(output.standard_output, row.payload.value_or(""));
    CHECK_MSG(mismatch.empty(), std::string(row.label) + ": " + mismatch);
  }
}

CASERUN_CASE("process::both_outputs_drained_at_once") {
  const std::size_t size = mebibytes(10);
  auto command = process_checks::probe("flood");
  command.arg(std::to_string(size));
  const auto output = caserun::require_ok(command.run());
  CHECK_EQ(output.status, process::ExitStatus::exited(0), "flood's exit");
  const std::string out_mismatch = difference(output.standard_output, std::string(size, 'o'));
  CHECK_MSG(out_mismatch.empty(), "standard output: " + out_mismatch);
  const std::string err_mismatch = difference(output.standard_error, std::string(size, 'e'));
  CHECK_MSG(err_mismatch.empty(), "standard error: " + err_mismatch);
}

// The write into a pipe without a reader fails; the caller neither dies of SIGPIPE nor waits.
CASERUN_CASE("process::payload_left_unread_neither_kills_nor_stalls") {
  auto command = process_checks::probe("exit");
  command.arg("3").payload(patterned(mebibytes(16)));
  const auto output = caserun::require_ok(command.run());
  CHECK_EQ(output.status, process::ExitStatus::exited(3), "exit without reading");
}

// Children that do what no well-behaved tool does still end the run, with everything written to
// their pipes. The lingering child's "late", written after the child it was left by has exited,
// is read because the run reads both outputs to their end, as whoever reads a hook's output does.
CASERUN_CASE("process::hostile_children_end_the_run_with_their_output") {
  struct Row {
    std::string_view label;
    std::vector<std::string> probe;  // mode and arguments
    std::optional<std::string> payload;
    std::string expected_output;
  };
  const std::vector<Row> rows = {
      {"writes 100 MiB to standard output",
       {"flood", std::to_string(mebibytes(100))},
       std::nullopt,
       std::string(mebibytes(100), 'o')},
      {"closes standard input at once", {"close-input"}, patterned(mebibytes(16)), "closed\n"},
      {"leaves a child that writes after it has exited",
       {"linger", "200"},
       patterned(mebibytes(1)),
       "early\nlate\n"},
  };
  for (const Row& row : rows) {
    auto command = process_checks::probe(row.probe.front());
    for (std::size_t i = 1; i < row.probe.size(); ++i) command.arg(row.probe[i]);
    if (row.payload) command.payload(*row.payload);
    const auto output = caserun::require_ok(command.run(), row.label);
    CHECK_EQ(output.status, process::ExitStatus::exited(0), row.label);
    const std::string mismatch = difference(output.standard_output, row.expected_output);
    CHECK_MSG(mismatch.empty(), std::string(row.label) + ": " + mismatch);
  }
}

}  // namespace

namespace {

std::string shown(const std::optional<process::LeftOut>& left_out) {
  if (!left_out) return "nothing left out";
  return std::to_string(left_out->bytes) + " bytes left out, " +
         (left_out->only_white_space ? "white space only" : "not only white space");
}

}  // namespace

// keep_at_most: the first bytes are kept, cut back to a character boundary; the rest is read to
// its end, counted, and looked at for anything but white space, a character cut in two included.
CASERUN_CASE("process::keep_at_most_keeps_the_start_and_judges_the_rest") {
  constexpr std::size_t kKept = 1000;
  const std::string spaces(kKept - 1, ' ');
  struct Row {
    std::string_view label;
    std::string payload;  // copied to standard output by the probe
    std::size_t kept;     // bytes of standard output kept
    std::optional<process::LeftOut> left_out;
  };
  const std::vector<Row> rows = {
      {"exactly the limit", spaces + "x", kKept, std::nullopt},
      {"one byte more", spaces + "xy", kKept, process::LeftOut{1, false}},
      {"U+3000 across the limit, then white space", spaces + "\xE3\x80\x80 \n\xC2\x85\t", kKept - 1,
       process::LeftOut{8, true}},
      {"white space, then a letter", spaces + "\xE3\x80\x80 \nx", kKept - 1,
       process::LeftOut{6, false}},
      {"a character left unfinished", spaces + " \xE3\x80", kKept, process::LeftOut{2, false}},
      {"a byte that leads nothing", spaces + " \xFF", kKept, process::LeftOut{1, false}},
  };
  for (const Row& row : rows) {
    auto command = process_checks::probe("cat");
    command.payload(row.payload).keep_at_most(kKept);
    const auto output = caserun::require_ok(command.run(), row.label);
    CHECK_EQ(output.standard_output, row.payload.substr(0, row.kept),
             std::string(row.label) + ": kept");
    CHECK_EQ(shown(output.output_left_out), shown(row.left_out),
             std::string(row.label) + ": left out");
    CHECK_EQ(shown(output.error_left_out), shown(std::nullopt),
             std::string(row.label) + ": left out of standard error");
  }

  // A flood of both outputs costs no more than what is kept of them.
  auto flood = process_checks::probe("flood");
  flood.arg(std::to_string(mebibytes(64))).keep_at_most(mebibytes(1));
  const auto output = caserun::require_ok(flood.run(), "flood");
  CHECK_EQ(output.standard_output, std::string(mebibytes(1), 'o'), "kept of the flood");
  CHECK_EQ(shown(output.output_left_out), shown(process::LeftOut{mebibytes(63), false}),
           "left out of the flood");
  CHECK_EQ(shown(output.error_left_out), shown(process::LeftOut{mebibytes(63), false}),
           "left out of the flood's standard error");
}

namespace {

// The number of the descriptor of this process that reads what `pid` writes to its standard
// output: the one open on the same pipe. None until there is one.
std::optional<int> reading_end_of_output(pid_t pid) {
  std::error_code error;
  const auto pipe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/1", error);
  if (error) return std::nullopt;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const auto target = std::filesystem::read_symlink(entry.path(), error);
    if (!error && target == pipe) return std::stoi(entry.path().filename().string());
  }
  return std::nullopt;
}

// Polls `done` every millisecond for up to 10 s: whether it came true.
template <typename Done>
bool within_seconds(Done done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace

// A read of standard output that the system refuses, once some of it was kept and some left out:
// the output is given as empty, with nothing left out, not as the part read before. The refusal
// is brought about by putting a directory in place of the pipe's reading end, once the run has
// read what the child wrote.
CASERUN_CASE("process::an_output_that_breaks_off_is_given_as_nothing") {
#if defined(__SANITIZE_THREAD__)
  // The check swaps a descriptor under the run's thread on purpose, which ThreadSanitizer rightly
  // reports as the race it is.
  std::cout << "not checkable here: under ThreadSanitizer\n";
  return;
#endif
  const caserun::TempDir files = caserun::require_ok(caserun::TempDir::create("break-off-"));
  const auto marked = files.path() / "pid";
  const auto go = files.path() / "go";
  std::optional<support::Result<process::RunOutput>> output;
  std::jthread run([&] {
    auto command = process_checks::probe("say-and-wait");
    output = command.arg(marked.native())
                 .arg(go.native())
                 .keep_at_most(2)
                 .deadline(std::chrono::seconds(30))
                 .run();
  });
  pid_t child = 0;
  std::optional<int> reading_end;
  const bool found = within_seconds([&] {
    if (child == 0 && !(std::ifstream(marked) >> child)) return false;
    reading_end = reading_end_of_output(child);
    int unread = -1;
    return reading_end && ::ioctl(*reading_end, FIONREAD, &unread) == 0 && unread == 0;
  });
  const int directory = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool replaced = found && directory >= 0 && ::dup3(directory, *reading_end, O_CLOEXEC) >= 0;
  if (directory >= 0) ::close(directory);
  { std::ofstream{go}; }
  run.join();
  CHECK_MSG(replaced, "the run's reading end of the child's output was not replaced");
  const auto& ran = caserun::require_some(output);
  CHECK_MSG(ran.ok(), ran.ok() ? "" : ran.message());
  CHECK_EQ(ran->standard_output, std::string(), "standard output");
  CHECK_EQ(shown(ran->output_left_out), shown(std::nullopt), "left out of standard output");
}

// seek: a text is looked for where it reaches past the kept part, in any ASCII letter case, also
// when it begins in the kept part; one wholly within the kept part is the caller's to find.
CASERUN_CASE("process::seek_finds_a_text_in_what_streams_past_the_kept_part") {
  constexpr std::size_t kKept = 1000;
  const std::string dots(kKept, '.');
  struct Row {
    std::string_view label;
    std::string payload;  // copied to standard output by the probe
    bool found;
  };
  const std::vector<Row> rows = {
      {"past the kept part", dots + "..SemVer..", true},
      {"across the end of the kept part", dots.substr(3) + "SEMVER", true},
      {"wholly kept, then more", dots.substr(10) + "semver" + dots, false},
      {"only its start", dots + "semve", false},
      {"far past the kept part, across many reads", std::string(mebibytes(3), '.') + "sEmVeR",
       true},
  };
  for (const Row& row : rows) {
    auto command = process_checks::probe("cat");
    command.payload(row.payload).keep_at_most(kKept).seek("semver");
    const auto output = caserun::require_ok(command.run(), row.label);
    CHECK_MSG(output.output_left_out.has_value(), std::string(row.label) + ": nothing left out");
    CHECK_EQ(output.output_left_out->sought_found, row.found, std::string(row.label));
  }
}
