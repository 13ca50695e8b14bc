/*
 * Lets one case at a time past a mutex, and keeps a lasting flag once a holder is released by an
 * unwinding exception.
 */
#include "version_changelog/env_lock.h"

#include <exception>

namespace version_changelog {

// NOLINTNEXTLINE(readability-identifier-naming)
EnvLock ENV_LOCK;

EnvLock::Hold::Hold(EnvLock& lock)
    : lock_(&lock), guard_(lock.mutex_), exceptions_at_take_(std::uncaught_exceptions()) {}

EnvLock::Hold::~Hold() {
  if (std::uncaught_exceptions() > exceptions_at_take_) lock_->poisoned_.store(true);
}

EnvLock::Hold EnvLock::take() { return Hold(*this); }

}  // namespace version_changelog
