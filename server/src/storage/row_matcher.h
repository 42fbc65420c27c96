#pragma once
// Checks conditions against one row as a write recorded it, without the database: the row becomes a
// one-row table named like the alias the condition was compiled for, in a private in-memory SQLite
// of the calling thread. A condition compiled for the collection then reads it as it would read the
// stored row, so realtime checks run after the commit and never hold the writer.

#include "storage/database.h"
#include "storage/schema.h"
#include "storage/sql.h"

#include <nlohmann/json.hpp>

#include <string>

namespace zano::storage {

class RowMatcher {
public:
    // `row` holds the record's columns by name (as RecordStore reads them); `alias` is the table
    // alias the conditions refer to.
    RowMatcher(const Collection& collection, const nlohmann::json& row, std::string alias = "r");

    // Whether the row satisfies `where`. Throws DatabaseError when SQLite refuses the condition.
    bool matches(const Sql& where) const;

private:
    std::string m_rowTable;  // "WITH <alias>(<columns>) AS (VALUES (?, ...)) "
    std::vector<SqlValue> m_values;
};

}  // namespace zano::storage
