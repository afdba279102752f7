// The history database's schema: its tables, its version (PRAGMA user_version) and the
// migration from each earlier version. A file that is not a database, of a newer
// version, or holding tables of something else is refused with the file named, and
// never changed.
//   kSchemaVersion  the version this code writes and reads
//   ReadVersion     the file's version, checked and unchanged (a reader's look)
//   PrepareSchema   the file brought to kSchemaVersion (a writer's, in one transaction),
//                   or to an earlier version, as an older glzpd left it
#pragma once

#include "platform/base/Outcome.h"
#include "platform/database/Database.h"

namespace glzp::history {

inline constexpr int kSchemaVersion = 2;

// The version of the file; 0 for an empty one. Refused for a file no version of this
// code wrote.
platform::Result<int> ReadVersion(platform::database::Database& db);

platform::Outcome PrepareSchema(platform::database::Database& db, int to = kSchemaVersion);

}  // namespace glzp::history
