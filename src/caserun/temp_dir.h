// A fresh, uniquely named directory under the system's temporary-files directory, removed with
// everything in it when the owner goes out of scope, or when a signal interrupts the process (see
// support/interruption.h).
#pragma once

#include <filesystem>
#include <string_view>

#include "support/interruption.h"
#include "support/result.h"

namespace caserun {

class TempDir {
 public:
  // Makes "<tmp>/<prefix>XXXXXX", where <tmp> is TMPDIR (else TMP, TEMP or TEMPDIR; an empty one
  // is taken as unset), or /tmp; the error names the path and the system's reason. Nothing is made
  // once the process is being interrupted.
  static support::Result<TempDir> create(std::string_view prefix);

  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // What cannot be removed stays in the temporary-files directory, and is named on standard error
  // ("cannot remove the temporary directory PATH: REASON").
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }

 private:
  TempDir(std::filesystem::path path, const support::interruption::Hold& held);
  std::filesystem::path path_;
  support::interruption::Undo undo_;
};

}  // namespace caserun
