// A fresh, uniquely named directory under the system's temporary-files directory, removed with
// everything in it when the owner goes out of scope, or when a signal interrupts the process (see
// support/interruption.h).
#pragma once

#include <filesystem>
#include <string_view>

#include "support/interruption.h"
#include "support/result.h"
#include "support/unique_fd.h"

namespace caserun {

// TMPDIR, as POSIX has it, else the other names the C++ library reads (TMP, TEMP, TEMPDIR; an
// empty one is taken as unset), else /tmp.
std::filesystem::path temporary_files_directory();

class TempDir {
 public:
  // Makes "<tmp>/<prefix>XXXXXX", where <tmp> is temporary_files_directory(), and holds it open
  // (one descriptor) until it is removed; the error names the path and the system's reason, and
  // leaves nothing made. Nothing is made once the process is being interrupted.
  static support::Result<TempDir> create(std::string_view prefix);

  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // Removed with no descriptor more than the one it holds (remove_tree.h). What cannot be removed
  // stays in the temporary-files directory, and is named on standard error ("cannot remove the
  // temporary directory PATH: REASON").
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }

 private:
  TempDir(std::filesystem::path path, support::UniqueFd directory,
          const support::interruption::Hold& held);
  std::filesystem::path path_;
  support::UniqueFd directory_;  // the directory, open until it is removed
  support::interruption::Undo undo_;
};

}  // namespace caserun
