// murl_faulty: murl's own command line with one injected fault, for checking that the suite
// version_changelog tells each fault apart. Without MURL_FAULT it behaves as murl does.
//
//   MURL_FAULT         the name of the fault (see faults.cpp); unknown names exit 125
//   MURL_FAULT_RECORD  a directory where each run leaves what a checker cannot know in advance:
//                      `homes` gets QOB_HOME appended as a line as the run starts, `pids` the
//                      number of each process a fault leaves running (the run itself, when it
//                      never ends), and, once the fault is done, `stderr` the standard error the
//                      run handed on and `body` the newest version-change notice it left in a
//                      spool (removed when there is none)
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <span>
#include <string_view>

#include "selfcheck/faults.h"
#include "selfcheck/faulty_run.h"
#include "selfcheck/notice_spools.h"

namespace {

namespace fs = std::filesystem;

// Tells a broken stand-in apart from any exit code murl uses.
constexpr int kStandInBroken = 125;

void write_file(const fs::path& path, std::string_view text, std::ios::openmode mode) {
  std::ofstream file(path, std::ios::binary | mode);
  file << text;
}

// Before the fault acts: a run that never ends is still known to have run.
void record_home(const selfcheck::FaultyRun& run) {
  const char* directory = std::getenv("MURL_FAULT_RECORD");
  if (directory == nullptr || run.home().empty()) return;
  write_file(fs::path(directory) / "homes", run.home().native() + "\n", std::ios::app);
}

void record_outcome(const selfcheck::FaultyRun& run) {
  const char* directory = std::getenv("MURL_FAULT_RECORD");
  if (directory == nullptr || run.home().empty()) return;
  const fs::path record(directory);
  write_file(record / "stderr", run.standard_error, std::ios::trunc);
  if (const auto body = selfcheck::latest_notice(run.home())) {
    write_file(record / "body", *body, std::ios::trunc);
  } else {
    fs::remove(record / "body");
  }
}

int run_with_fault(selfcheck::FaultyRun& run) {
  const char* name = std::getenv("MURL_FAULT");
  if (name == nullptr || *name == '\0') {
    run.run_real();
    return 0;
  }
  const selfcheck::Fault* fault = selfcheck::find_fault(name);
  if (fault == nullptr) {
    std::cerr << "murl_faulty: no fault named " << name << "\n";
    return kStandInBroken;
  }
  // Every fault works on the home's files; the suite always names the home.
  if (run.home().empty()) {
    std::cerr << "murl_faulty: MURL_FAULT needs QOB_HOME\n";
    return kStandInBroken;
  }
  fault->inject(run);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  selfcheck::FaultyRun run(std::span<char*>(argv, static_cast<std::size_t>(argc)));
  try {
    record_home(run);
    if (const int broken = run_with_fault(run); broken != 0) return broken;
    record_outcome(run);
  } catch (const std::exception& error) {
    std::cerr << "murl_faulty: " << error.what() << "\n";
    return kStandInBroken;
  }
  run.hand_on();
  return run.exit_code;
}
