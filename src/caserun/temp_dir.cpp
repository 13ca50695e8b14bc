#include "caserun/temp_dir.h"

#include <fcntl.h>
#include <stdlib.h>  // mkdtemp
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "caserun/output.h"
#include "caserun/remove_tree.h"
#include "support/system_error.h"

namespace caserun {

namespace {

constexpr int kRemovalTries = 500;
constexpr auto kRemovalPause = std::chrono::milliseconds(10);

}  // namespace

// A variable that is empty is no setting, as `TMPDIR= command` in a shell means to give. The
// directory is not looked at here: mkdtemp's error names it.
std::filesystem::path temporary_files_directory() {
  for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "/tmp";
}

support::Result<TempDir> TempDir::create(std::string_view prefix) {
  const std::filesystem::path base = temporary_files_directory();
  const std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
  const support::interruption::Hold held = support::interruption::hold();
  if (support::interruption::interrupted()) {
    return support::Error{"create " + pattern + ": the process is being interrupted"};
  }
  // mkdtemp fills in the Xs even when it fails; the error names the pattern as asked for.
  std::string path = pattern;
  if (mkdtemp(path.data()) == nullptr) {
    return support::system_error("create", pattern, errno);
  }
  // Held open until the directory is removed, so that removing it needs no descriptor more than
  // it had: a run short of descriptors fails to make a directory, never to remove one.
  support::UniqueFd directory(
      ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!directory.valid()) {
    const int error = errno;
    ::rmdir(path.c_str());
    return support::system_error("open", path, error);
  }
  return TempDir(std::filesystem::path(path), std::move(directory), held);
}

TempDir::TempDir(std::filesystem::path path, support::UniqueFd directory,
                 const support::interruption::Hold& held)
    : path_(std::move(path)), directory_(std::move(directory)) {
  undo_ = support::interruption::Undo(
      support::interruption::Stage::directories,
      [path = path_] { static_cast<void>(remove_tree(path)); }, held);
}

TempDir::TempDir(TempDir&& other) noexcept
    : path_(std::move(other.path_)),
      directory_(std::move(other.directory_)),
      undo_(std::move(other.undo_)) {
  other.path_.clear();
}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    TempDir discarded(std::move(*this));
    path_ = std::move(other.path_);
    directory_ = std::move(other.directory_);
    undo_ = std::move(other.undo_);
    other.path_.clear();
  }
  return *this;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  // Removed and unregistered in one go: an interruption meanwhile waits, then finds it gone.
  const support::interruption::Hold held = support::interruption::hold();
  std::error_code error;
  // Short of memory, the removal is tried again for a while: what held the memory is being let go
  // as the stack unwinds.
  bool removed = false;
  for (int tries = 0; !removed && tries < kRemovalTries; ++tries) {
    try {
      error = remove_tree(path_, std::move(directory_));
      removed = true;
    } catch (const std::bad_alloc&) {
      std::this_thread::sleep_for(kRemovalPause);
    }
  }
  undo_.release(held);
  if (removed && !error) return;
  // Written in pieces, which need no memory of their own.
  write_console(Console::standard_error, "cannot remove the temporary directory ");
  write_console(Console::standard_error, path_.native());
  write_console(Console::standard_error, ": ");
  try {
    write_console(Console::standard_error, removed ? error.message() : "out of memory");
  } catch (const std::bad_alloc&) {
    write_console(Console::standard_error, "out of memory");
  }
  write_console(Console::standard_error, "\n");
}

}  // namespace caserun
