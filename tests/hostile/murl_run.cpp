/*
 * Builds murl command lines in layers: a strace prefix that injects a fault, murl's path behind
 * it, and a hook command that takes the resulting words as its runner. run_as_host blocks until
 * such a command ends and checks the outcome, while start_hook_idle returns a live child for
 * finish to collect, so a caller can act on the home in between. The remaining helpers read the
 * disk and mostly turn failures into plain values instead of stopping the case.
 */
#include "murl_run.h"

#include <elf.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <system_error>

#include "caserun/check.h"
#include "process/pipe.h"
#include "support/whole_file.h"
#include "test_support/idle_hook.h"

namespace hostile {
namespace {

// Bytes a terminal acts on: C0 controls but the line feed, and DEL.
bool has_raw_control_byte(std::string_view text) {
  // Unsigned, because with a signed char the bytes of UTF-8 text from 0x80 up would be negative
  // and count as below 0x20.
  for (const unsigned char byte : text) {
    if ((byte < 0x20 && byte != '\n') || byte == 0x7f) return true;
  }
  return false;
}

}  // namespace

std::string murl_path() {
  const char* path = std::getenv("BIN_EXE_murl");
  CHECK_MSG(path != nullptr && *path != '\0',
            "BIN_EXE_murl is not set: run through CTest, or set it to the murl to check");
  return path;
}

bool is_dynamically_linked(const std::filesystem::path& program) {
  const auto bytes = caserun::require_ok(support::read_file(program), "read murl");
  Elf64_Ehdr header{};
  if (bytes.size() < sizeof header) return false;
  std::memcpy(&header, bytes.data(), sizeof header);
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    // The stride comes from the file: with e_phoff 64 and e_phentsize 56, entry 2 starts at 64 + 2
    // * 56 = 176.
    const auto at = header.e_phoff + static_cast<std::size_t>(i) * header.e_phentsize;
    if (at + sizeof segment > bytes.size()) return false;
    std::memcpy(&segment, bytes.data() + at, sizeof segment);
    // PT_INTERP names the dynamic loader, so a static position-independent program, which has
    // none, counts as static.
    if (segment.p_type == PT_INTERP) return true;
  }
  return false;
}

std::vector<std::string> strace_injecting(const std::string& call, std::string_view fault) {
  // Ends in strace's own options, so the next word appended is the program to run. strace's output
  // goes to /dev/null, which keeps it out of the standard error that run_as_host checks.
  return {"strace",
          "-f",
          "-qq",
          "-o",
          "/dev/null",
          "-e",
          "trace=" + call,
          "-e",
          "inject=" + call + ":" + std::string(fault)};
}

std::vector<std::string> murl_faulted_at(const std::string& call, std::string_view fault) {
  auto command = strace_injecting(call, fault);
  command.push_back(murl_path());
  return command;
}

std::vector<std::string> murl_killed_at(const std::string& call, std::string_view when) {
  // `when` brings its own colon: "rename" with ":when=2" becomes
  // "inject=rename:signal=KILL:when=2".
  return murl_faulted_at(call, "signal=KILL" + std::string(when));
}

process::Command hook_idle_command(const std::filesystem::path& home,
                                   const std::filesystem::path& plugin_root, std::string payload,
                                   const std::vector<std::string>& murl) {
  process::Command command(murl.empty() ? murl_path() : murl.front());
  for (std::size_t i = 1; i < murl.size(); ++i) command.arg(murl[i]);
  // kHangBound is twice kRunBound, so a run of 12 s still ends by itself and run_as_host can
  // report its time.
  command.payload(std::move(payload)).deadline(kHangBound);
  return test_support::hook_idle_invocation(std::move(command), home, plugin_root, kCurrentVersion);
}

process::RunOutput run_as_host(const process::Command& command, const std::string& label) {
  const auto start = std::chrono::steady_clock::now();
  auto output = caserun::require_ok(command.run(), label + ": murl");
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  CHECK_EQ(process::debug_form(output.status), std::string("exit status: 0"),
           label + ": exit (standard error: " + output.standard_error + ")");
  CHECK_EQ(output.standard_output, std::string(), label + ": standard output");
  CHECK_MSG(elapsed <= kRunBound, label + ": the run took " + std::to_string(elapsed.count()) +
                                      " ms: it waited without its budget's bound");
  CHECK_MSG(!has_raw_control_byte(output.standard_error),
            label + ": raw control bytes on standard error: " + output.standard_error);
  return output;
}

StartedMurl start_hook_idle(const std::filesystem::path& home, std::string_view payload) {
  const auto environment =
      process::apply_changes(process::current_environment(),
                             test_support::hook_idle_environment(home, home, kCurrentVersion));
  const std::vector<std::string> arguments{"hook-idle"};
  auto child =
      caserun::require_ok(process::Child::spawn(murl_path(), arguments, environment), "start murl");
  auto streams = child.take_streams();
  // A pipe holds far more than a payload: this write never waits for murl.
  CHECK(::write(streams.input.get(), payload.data(), payload.size()) ==
        static_cast<ssize_t>(payload.size()));
  // Closing the write end gives murl its end of input; left open, a read up to the end would never
  // return.
  streams.input.reset();
  return {std::move(child), std::move(streams)};
}

std::pair<process::ExitStatus, std::string> finish(StartedMurl& started) {
  const auto status = caserun::require_ok(started.child.wait(), "wait for murl");
  // murl has ended: its output pipe holds all it will ever write. A stream that breaks off is
  // not judged in part.
  std::string output;
  // Non-blocking, since a process that inherited the write end could still hold it open, and a
  // blocking read would then wait for an end that does not come.
  if (!process::make_nonblocking(started.streams.output) ||
      process::read_available(started.streams.output, output) == process::Transfer::failed) {
    output.clear();
  }
  return {status, std::move(output)};
}

std::string snapshot(const std::filesystem::path& path) {
  std::error_code error;
  // Does not follow links, so a dangling one shows as "symlink to T" and not as "missing".
  const auto status = std::filesystem::symlink_status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) return "missing";
  if (status.type() == std::filesystem::file_type::directory) return "directory";
  if (status.type() == std::filesystem::file_type::symlink) {
    return "symlink to " + std::filesystem::read_symlink(path, error).string();
  }
  if (status.type() != std::filesystem::file_type::regular) return "other";
  const auto content = support::read_file(path);
  // An unreadable file gives the same "file: " as an empty one.
  return file_snapshot(content ? *content : std::string());
}

std::vector<std::string> names_starting_with(const std::filesystem::path& directory,
                                             std::string_view prefix) {
  std::vector<std::string> names;
  std::error_code error;
  // A directory that cannot be opened gives no names, and an error midway ends the loop with those
  // found so far. Their order is unspecified; an empty prefix matches every name.
  for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
       it.increment(error)) {
    auto name = it->path().filename().string();
    if (name.starts_with(prefix)) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace hostile
