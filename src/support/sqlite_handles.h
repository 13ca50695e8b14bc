// Owners of SQLite handles: a connection is closed and a statement finalised on every way out.
// A connection handle is owned even when sqlite3_open_v2 fails: it carries the error and must be
// closed all the same. A failure to close changes nothing for the callers.
#pragma once

#include <sqlite3.h>

#include <memory>

namespace support {

struct CloseSqliteDatabase {
  void operator()(sqlite3* database) const { sqlite3_close_v2(database); }
};
struct FinalizeSqliteStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

using SqliteDatabase = std::unique_ptr<sqlite3, CloseSqliteDatabase>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, FinalizeSqliteStatement>;

}  // namespace support
