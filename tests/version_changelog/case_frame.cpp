/*
 * Gives a case sole use of the process environment, points it at a fresh sandbox and undoes both
 * at the end. CaseFrame takes the lock, makes the directory, then installs EnvGuard. Both Hold and
 * EnvGuard remember how many exceptions were in flight at their start, and a higher count at their
 * end tells them that the case is stopping with a failure.
 */
#include "version_changelog/case_frame.h"

#include <cerrno>
#include <cstdlib>
#include <exception>

#include "caserun/case_clock.h"
#include "caserun/check.h"
#include "caserun/output.h"
#include "caserun/owned_temp_dirs.h"
#include "support/result.h"
#include "support/system_error.h"

namespace version_changelog {

// NOLINTNEXTLINE(readability-identifier-naming)
EnvLock ENV_LOCK;

EnvLock::Hold::Hold(EnvLock& lock)
    : lock_(&lock), guard_(lock.mutex_), exceptions_at_take_(std::uncaught_exceptions()) {
  // The wait for the lock is no part of the case's time.
  caserun::own_work_starts();
}

// The mark is set before guard_ frees the mutex, so the next holder sees it. Taken with 0 in
// flight and released with 1, the lock is marked; 1 and 1 leaves it alone.
EnvLock::Hold::~Hold() {
  if (std::uncaught_exceptions() > exceptions_at_take_) lock_->poisoned_.store(true);
}

// Hold can be neither copied nor moved; it is built directly in the caller's object. Its
// constructor ends the waiting that is announced here.
EnvLock::Hold EnvLock::take() {
  caserun::own_work_waits();
  return Hold(*this);
}

namespace {

support::Status set_variable(const char* name, const std::string& value) {
  if (::setenv(name, value.c_str(), 1) == 0) return {};
  // Copied first, as building the message may change errno.
  const int error = errno;
  return support::Error{std::string("failed to set environment variable ") + name + " to " + value +
                        ": " + support::describe_errno(error)};
}

support::Status remove_variable(const char* name) {
  if (::unsetenv(name) == 0) return {};
  const int error = errno;
  return support::Error{std::string("failed to remove environment variable ") + name + ": " +
                        support::describe_errno(error)};
}

support::Status restore_variable(const char* name, const std::optional<std::string>& value) {
  return value ? set_variable(name, *value) : remove_variable(name);
}

void stop_on_error(const support::Status& status) {
  if (!status) caserun::fail(status.message());
}

}  // namespace

EnvGuard::EnvGuard(const std::filesystem::path& home, const std::filesystem::path& plugin_root,
                   std::optional<std::string_view> override_version)
    : exceptions_at_install_(std::uncaught_exceptions()) {
  // Copied into strings because a later setenv may invalidate what getenv returned. An unset
  // variable leaves its entry empty, which later means removal.
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    // Kept raw: a value that is not valid UTF-8 comes back byte for byte.
    if (const char* value = std::getenv(kNames[i])) saved_[i] = value;
  }
  stop_on_error(set_variable(kNames[0], home.native()));
  stop_on_error(set_variable(kNames[1], plugin_root.native()));
  stop_on_error(override_version ? set_variable(kNames[2], std::string(*override_version))
                                 : remove_variable(kNames[2]));
}

// Destructors are noexcept by default, and a failure thrown from one would then end the process.
EnvGuard::~EnvGuard() noexcept(false) {
  const bool stopping = std::uncaught_exceptions() > exceptions_at_install_;
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    const support::Status status = restore_variable(kNames[i], saved_[i]);
    if (status) continue;
    // A second exception while one is in flight would end the whole process.
    if (stopping) {
      caserun::err() << status.message() << '\n';
      continue;
    }
    caserun::fail(status.message());
  }
}

// If a later step throws, the members already built are released, so a failed sandbox still frees
// the lock.
CaseFrame::CaseFrame(std::optional<std::string_view> override_version)
    : lock_(ENV_LOCK.take()),
      sandbox_(
          caserun::require_ok(caserun::TempDir::create(caserun::owned_prefix(kSandboxPrefix)))),
      guard_(sandbox_.path(), sandbox_.path(), override_version) {}

}  // namespace version_changelog
