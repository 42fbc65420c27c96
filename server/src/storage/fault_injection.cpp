/*
 * Counts calls into SQLite in process-wide atomics and throws a DatabaseError in place of a call
 * that arm() picked out.
 */
#include "storage/fault_injection.h"

#include "storage/database.h"

#include <atomic>
#include <string>

namespace zano::storage::faults {

namespace {

std::atomic<bool> g_armed{false};
std::atomic<long> g_calls{0};
std::atomic<long> g_nth{0};
std::atomic<Kind> g_kind{Kind::Once};
std::atomic<bool> g_struck{false};

}  // namespace

void arm(long nth, Kind kind) {
    // Cleared first and set last, so calls arriving meanwhile return early while the other values
    // change.
    g_armed = false;
    g_calls = 0;
    g_nth = nth;
    g_kind = kind;
    g_struck = false;
    g_armed = true;
}

void disarm() {
    g_armed = false;
}

bool struck() {
    return g_struck;
}

void beforeCall(sqlite3* db, const char* call) {
    if (!g_armed.load(std::memory_order_relaxed)) return;
    const long n = ++g_calls;
    const Kind kind = g_kind;
    // With nth 3, call 3 strikes for any kind and call 4 only for FromThenOn.
    if (n != g_nth && !(kind == Kind::FromThenOn && n > g_nth)) return;
    g_struck = true;
    if (kind == Kind::RollsBack && db && !sqlite3_get_autocommit(db))
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw DatabaseError(std::string(call) + ": disk I/O error (injected)", SQLITE_IOERR);
}

}  // namespace zano::storage::faults
