// The frame every case body runs in: ENV_LOCK, which serialises the cases' use of the process
// environment; EnvGuard, which points it at a case's sandbox; and CaseFrame, which holds both.
#pragma once

#include <array>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "caserun/temp_dir.h"

namespace version_changelog {

// ENV_LOCK: serialises every case body. The process environment is shared by all worker threads
// and inherited by every child, so two cases that overlapped would hand each other their
// settings. Held for a case's whole frame.
class EnvLock {
 public:
  // Holds the lock until destroyed. Released while the holder is stopping with a failure (an
  // exception more in flight than when it was taken), it marks the lock poisoned.
  class Hold {
   public:
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold();

   private:
    friend class EnvLock;
    explicit Hold(EnvLock& lock);

    EnvLock* lock_;
    std::lock_guard<std::mutex> guard_;
    int exceptions_at_take_;
  };

  // Blocks until the lock is free. A poisoned mark neither blocks nor is cleared: a case that
  // failed while holding the lock must not fail the cases after it.
  [[nodiscard]] Hold take();

  bool poisoned() const { return poisoned_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

// NOLINTNEXTLINE(readability-identifier-naming): one lock for the whole process, named as such.
extern EnvLock ENV_LOCK;

// EnvGuard: points QOB_HOME, CLAUDE_PLUGIN_ROOT and QOB_OVERRIDE_PKG_VERSION at a case's
// sandbox for the life of the case and puts back the values they had before. Hold ENV_LOCK
// while one exists.
class EnvGuard {
 public:
  // Saves the three variables' raw values (absent when unset), then sets QOB_HOME and
  // CLAUDE_PLUGIN_ROOT and sets QOB_OVERRIDE_PKG_VERSION, or removes it when there is no
  // override. A variable the system refuses to change stops the case, naming the variable, the
  // value and the reason; the variables changed before it are not restored.
  EnvGuard(const std::filesystem::path& home, const std::filesystem::path& plugin_root,
           std::optional<std::string_view> override_version);

  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

  // Sets each variable back to its saved value, or removes it where there was none, whatever it
  // holds now. A refused change stops the case, unless the case is already stopping: then it is
  // reported on the case's error stream.
  ~EnvGuard() noexcept(false);

 private:
  static constexpr std::array<const char*, 3> kNames = {"QOB_HOME", "CLAUDE_PLUGIN_ROOT",
                                                        "QOB_OVERRIDE_PKG_VERSION"};

  std::array<std::optional<std::string>, 3> saved_;
  int exceptions_at_install_;
};

// What every sandbox's name starts with, "<tmp>/version_changelog-<owner>-XXXXXX" (the suite's
// process as owned_temp_dirs.h names it), so that a run removes what one killed left.
inline constexpr std::string_view kSandboxPrefix = "version_changelog-";

// CaseFrame: the scope every case body runs in. It takes ENV_LOCK, creates a fresh sandbox
// directory and installs EnvGuard with the sandbox as home and plugin root; on every way out,
// passing or failing, it releases them in reverse: the environment is restored, the sandbox
// deleted, and last the lock freed (marked poisoned when the case is stopping with a failure).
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
