// TempDir: a fresh directory that goes away with everything in it.
#include <filesystem>
#include <fstream>
#include <utility>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "caserun/temp_dir.h"

namespace fs = std::filesystem;

// Checks the life of a TempDir from creation to removal, through the file system rather than
// through the object alone. Most checks copy the path out, let the owner go out of scope or be
// assigned over, and then ask whether the directory still exists. The others cover distinct paths
// and the message of a failed creation.
CASERUN_CASE("temp_dir::creates_a_fresh_directory_and_removes_it_with_its_contents") {
  fs::path path;
  {
    const auto directory = caserun::require_ok(caserun::TempDir::create("caserun-check-"));
    path = directory.path();
    CHECK(fs::is_directory(path));
    CHECK(fs::is_empty(path));
    CHECK(path.parent_path() == fs::temp_directory_path());
    CHECK(path.filename().string().starts_with("caserun-check-"));
    // A directory with a subdirectory and a file in it can only go if removal is recursive.
    fs::create_directories(path / "nested" / "deeper");
    std::ofstream(path / "nested" / "file.txt") << "content";
  }
  CHECK_MSG(!fs::exists(path), path.string() + " is still there");
}

// A check that rebuilds its home from scratch leaves a new directory under the old name: the one
// held open since creation is gone, and the one at the path is what must go.
CASERUN_CASE("temp_dir::a_directory_made_anew_under_its_path_is_removed") {
  fs::path path;
  {
    const auto directory = caserun::require_ok(caserun::TempDir::create("caserun-check-"));
    path = directory.path();
    fs::remove_all(path);
    // Recreates the parent as well, so path exists again, as a different directory with the same
    // name.
    fs::create_directories(path / "nested");
    std::ofstream(path / "nested" / "file.txt") << "content";
  }
  CHECK_MSG(!fs::exists(path), path.string() + " is still there");
}

CASERUN_CASE("temp_dir::two_directories_never_share_a_path") {
  const auto first = caserun::require_ok(caserun::TempDir::create("caserun-check-"));
  // Both directories are alive at once and have the same prefix, so only the generated ending can
  // tell them apart.
  const auto second = caserun::require_ok(caserun::TempDir::create("caserun-check-"));
  CHECK(first.path() != second.path());
}

CASERUN_CASE("temp_dir::moving_hands_over_the_directory") {
  auto original = caserun::require_ok(caserun::TempDir::create("caserun-check-"));
  const fs::path path = original.path();
  {
    // moved ends with this block while original is still in scope, so the directory's
    // disappearance afterwards shows that ownership went with the move.
    const caserun::TempDir moved(std::move(original));
    CHECK(fs::is_directory(path));
    CHECK(moved.path() == path);
  }
  CHECK_MSG(!fs::exists(path), "the directory outlived its new owner");

  auto target = caserun::require_ok(caserun::TempDir::create("caserun-check-"));
  const fs::path replaced = target.path();
  auto source = caserun::require_ok(caserun::TempDir::create("caserun-check-"));
  // target already owns a directory here: the assignment has to remove that one before or while
  // taking over source's, or nothing would own it any more.
  target = std::move(source);
  CHECK_MSG(!fs::exists(replaced), "the directory a move replaced is still there");
  CHECK(fs::is_directory(target.path()));
}

CASERUN_CASE("temp_dir::failure_names_the_path_and_the_reason") {
  const auto directory = caserun::TempDir::create("no-such-parent/x-");
  CHECK(!directory.ok());
  // The X's stay in the expected path because creation failed, so no real ending ever replaced
  // them.
  const std::string expected = "create " +
                               (fs::temp_directory_path() / "no-such-parent/x-XXXXXX").string() +
                               ": No such file or directory";
  CHECK_EQ(directory.message(), expected, "error");
}
