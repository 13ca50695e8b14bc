// CaseFrame: the scope every case body runs in. It takes ENV_LOCK, creates a fresh sandbox
// directory and installs EnvGuard with the sandbox as home and plugin root; on every way out,
// passing or failing, it releases them in reverse: the environment is restored, the sandbox
// deleted, and last the lock freed (marked poisoned when the case is stopping with a failure).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "caserun/temp_dir.h"
#include "version_changelog/env_guard.h"
#include "version_changelog/env_lock.h"

namespace version_changelog {

class CaseFrame {
 public:
  // A sandbox that cannot be created stops the case with the unexpected-error report.
  explicit CaseFrame(std::optional<std::string_view> override_version);

  CaseFrame(const CaseFrame&) = delete;
  CaseFrame& operator=(const CaseFrame&) = delete;

  const std::filesystem::path& sandbox() const { return sandbox_.path(); }

 private:
  // Declared in the order of taking: members are released in reverse.
  EnvLock::Hold lock_;
  caserun::TempDir sandbox_;
  EnvGuard guard_;
};

}  // namespace version_changelog
