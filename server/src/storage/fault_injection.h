#pragma once
// A seam for fault-injection tests. Once armed, the Nth call this process makes into SQLite through
// Connection and Statement (prepare, bind, step, exec) fails with SQLITE_IOERR instead of running.
// Nothing in the server arms it; disarmed, it costs one atomic load per call.

#include <sqlite3.h>

namespace zano::storage::faults {

enum class Kind {
    Once,        // only the Nth call fails; SQLite is left as it was
    RollsBack,   // the Nth call fails and the open transaction is lost, as SQLite may do on an I/O error
    FromThenOn,  // the Nth call and every later one fail, until disarmed
};

// Counts calls from now on, across all connections; `nth` starts at 1.
void arm(long nth, Kind kind);
void disarm();
// Whether a call has failed since the last arm().
bool struck();

// Called by Connection and Statement before each call into SQLite on `db`; throws DatabaseError when
// the armed fault strikes.
void beforeCall(sqlite3* db, const char* call);

}  // namespace zano::storage::faults
