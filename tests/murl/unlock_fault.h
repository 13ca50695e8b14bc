// A commit that reports an error after it took effect, as SQLite's COMMIT does when the lock
// cannot be lowered afterwards (NFS answers ENOLCK): the journal is gone, the rows are in the
// database, and the statement still fails.
#pragma once

#include <sqlite3.h>

namespace murl_checks {

// While it lives, every connection opened with the default VFS (murl's are) has the first
// lowering of a database file's lock to SHARED, which follows a write transaction's commit,
// report SQLITE_IOERR_UNLOCK after it is done. One at a time in a process.
class UnlockFaultAfterCommit {
 public:
  UnlockFaultAfterCommit();
  ~UnlockFaultAfterCommit();
  UnlockFaultAfterCommit(const UnlockFaultAfterCommit&) = delete;
  UnlockFaultAfterCommit& operator=(const UnlockFaultAfterCommit&) = delete;

  // Whether the fault has been injected since construction.
  bool injected() const;

 private:
  sqlite3_vfs* real_;
  sqlite3_vfs fault_{};
};

}  // namespace murl_checks
