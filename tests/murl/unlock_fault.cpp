/*
 * Registers a copy of the default SQLite VFS as the new default, so that one successful lowering
 * of a main database's lock to SHARED is reported as failed. The constructor arms the fault before
 * registering; opening a main database then swaps in a method table with its own unlock. The state
 * is global because SQLite's callbacks are plain functions, so objects must not overlap.
 */
#include "unlock_fault.h"

#include <atomic>
#include <cstdlib>

namespace murl_checks {
namespace {

sqlite3_vfs* g_real_vfs = nullptr;
const sqlite3_io_methods* g_real_methods = nullptr;
sqlite3_io_methods g_fault_methods{};
std::atomic<bool> g_armed{false};
std::atomic<bool> g_injected{false};

int unlock_with_fault(sqlite3_file* file, int level) {
  const int unlocked = g_real_methods->xUnlock(file, level);
  // The exchange comes last, so other unlocks leave the fault armed, and it lets just one caller
  // through.
  if (unlocked == SQLITE_OK && level == SQLITE_LOCK_SHARED && g_armed.exchange(false)) {
    g_injected = true;
    return SQLITE_IOERR_UNLOCK;
  }
  return unlocked;
}

// The real VFS opens the file; a main database gets the real methods but for the unlock. Every
// file of the real VFS shares one table of methods.
int open_with_fault(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags,
                    int* out_flags) {
  const int opened = g_real_vfs->xOpen(g_real_vfs, name, file, flags, out_flags);
  if (opened != SQLITE_OK || file->pMethods == nullptr || !(flags & SQLITE_OPEN_MAIN_DB)) {
    return opened;
  }
  if (g_real_methods == nullptr) {
    g_real_methods = file->pMethods;
    g_fault_methods = *file->pMethods;
    g_fault_methods.xUnlock = unlock_with_fault;
  }
  // With another table, the saved xUnlock would be the wrong one for this file.
  if (file->pMethods != g_real_methods) std::abort();
  file->pMethods = &g_fault_methods;
  return opened;
}

}  // namespace

UnlockFaultAfterCommit::UnlockFaultAfterCommit() : real_(sqlite3_vfs_find(nullptr)) {
  g_real_vfs = real_;
  // The copy keeps szOsFile, so SQLite allocates enough room for the real xOpen.
  fault_ = *real_;
  fault_.zName = "murl-checks-unlock-fault";
  fault_.pNext = nullptr;
  fault_.xOpen = open_with_fault;
  g_injected = false;
  g_armed = true;
  sqlite3_vfs_register(&fault_, /*makeDflt=*/1);
}

UnlockFaultAfterCommit::~UnlockFaultAfterCommit() {
  g_armed = false;
  sqlite3_vfs_unregister(&fault_);
  sqlite3_vfs_register(real_, /*makeDflt=*/1);
}

bool UnlockFaultAfterCommit::injected() const { return g_injected; }

}  // namespace murl_checks
