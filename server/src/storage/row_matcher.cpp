/*
 * Builds a one-row common table expression from a JSON row and evaluates conditions against it.
 * The constructor prepares the statement prefix and the column values once. Each matches() call
 * appends a condition, prepares the result on the calling thread's own connection, binds both sets
 * of values and steps once. The matcher keeps no SQLite handle, so the connection depends on which
 * thread calls matches().
 */
#include "storage/row_matcher.h"

#include "storage/record_store.h"

#include <memory>

namespace zano::storage {

namespace {

// Used for row keys the collection has no field for. Integers are tested before is_number(), which
// is true for them as well and would turn them into doubles; arrays and objects become their JSON
// text.
SqlValue plainValue(const nlohmann::json& value) {
    if (value.is_boolean()) return static_cast<std::int64_t>(value.get<bool>() ? 1 : 0);
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return std::monostate{};
    return value.dump();
}

// The thread's scratch database. It holds no file, so nothing here can fail the way storage can;
// it stays outside Connection (and its fault seam) for that reason.
sqlite3* scratch() {
    struct Handle {
        sqlite3* db = nullptr;
        ~Handle() { sqlite3_close(db); }
    };
    thread_local Handle handle;
    if (!handle.db) {
        const int rc =
            sqlite3_open_v2(":memory:", &handle.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            // SQLite can hand back a handle even when opening fails, so it is closed here;
            // resetting it to null makes the next call try again.
            sqlite3_close(handle.db);
            handle.db = nullptr;
            throw DatabaseError("cannot open an in-memory database", rc);
        }
        sqlite3_extended_result_codes(handle.db, 1);
    }
    return handle.db;
}

}  // namespace

RowMatcher::RowMatcher(const Collection& collection, const nlohmann::json& row, std::string alias) {
    std::string columns, marks;
    // Names, marks and values grow in the same iteration order, so mark N belongs to column N. A
    // row with id and n yields: WITH "r" ("id", "n") AS (VALUES (?, ?)) SELECT 1 FROM "r" WHERE.
    for (const auto& [name, value] : row.items()) {
        if (!columns.empty()) {
            columns += ", ";
            marks += ", ";
        }
        columns += quoteIdentifier(name);
        marks += '?';
        const auto* field = collection.field(name);
        m_values.push_back(field ? toColumnValue(*field, value) : plainValue(value));
    }
    m_rowTable = "WITH " + quoteIdentifier(alias) + " (" + columns + ") AS (VALUES (" + marks +
                 ")) SELECT 1 FROM " + quoteIdentifier(alias) + " WHERE ";
}

bool RowMatcher::matches(const Sql& where) const {
    sqlite3* db = scratch();
    const std::string text = m_rowTable + "(" + where.text + ")";
    sqlite3_stmt* raw = nullptr;
    if (const int rc = sqlite3_prepare_v2(db, text.c_str(), static_cast<int>(text.size()), &raw, nullptr);
        rc != SQLITE_OK)
        throw DatabaseError(sqlite3_errmsg(db), sqlite3_extended_errcode(db));
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> st(raw, sqlite3_finalize);
    int index = 1;
    auto bind = [&](const SqlValue& v) {
        int rc = SQLITE_OK;
        if (const auto* i = std::get_if<std::int64_t>(&v))
            rc = sqlite3_bind_int64(raw, index, *i);
        else if (const auto* d = std::get_if<double>(&v))
            rc = sqlite3_bind_double(raw, index, *d);
        else if (const auto* s = std::get_if<std::string>(&v))
            rc = sqlite3_bind_text(raw, index, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
        else
            rc = sqlite3_bind_null(raw, index);
        if (rc != SQLITE_OK) throw DatabaseError(sqlite3_errmsg(db), rc);
        ++index;
    };
    // The row's marks come first in the text, so its values must be bound first: with two columns,
    // the condition's first parameter has index 3.
    for (const auto& v : m_values) bind(v);
    for (const auto& v : where.params) bind(v);
    // One step decides: the single row comes back when the condition is true, and none when it is
    // false or NULL.
    const int rc = sqlite3_step(raw);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw DatabaseError(sqlite3_errmsg(db), sqlite3_extended_errcode(db));
}

}  // namespace zano::storage
